// The window-less verbs as a service runs them: the built zrl8 started as its
// own process on the trace driver, measured from outside.
//   1. zrl8 clock idle: CPU seconds per second and peak RSS over a window
//      (60 s; "bench_verbs IDLE_SECONDS" for a shorter one).
//   2. zrl8 clock switching every second: how late each write comes after
//      its second (from the trace's monotonic stamps mapped to the wall clock).
//   3. zrl8 play of 2,000 steps of 5 ms: total length against 10 s, and the
//      median step lateness against a bare clock_nanosleep loop run beside it.

#include "BenchSupport.h"
#include "progflow/core/AblFormat.h"
#include "swclock/core/SwClockFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int DefaultIdleSeconds = 60;
// Must be even, since Switching turns it into pairs of one second on and one second off: 20 gives
// ten points.
constexpr int SwitchSeconds = 20;
constexpr int PlaySteps = 2000;
constexpr int StepMs = 5;

struct Write {
    std::int64_t monotonicNs;
    int value;
};

// A line counts only with exactly three fields, so the empty piece after the last newline drops
// out. A trace that cannot be opened yields no writes, which lets a caller poll before the verb
// has made the file.
std::vector<Write> ReadTrace(const QString &path)
{
    std::vector<Write> writes;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return writes;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const auto fields = line.split(' ');
        if (fields.size() == 3)
            writes.push_back({ fields[0].toLongLong(), fields[2].toInt(nullptr, 16) });
    }
    return writes;
}

// Runs one zrl8 process with its trace, log, locks and settings in the directory handed in. The
// directory is held by reference and must outlive the object. Verbs in the same directory have to
// run one after the other, since they share trace.txt and log.txt.
class Verb {
public:
    explicit Verb(const QTemporaryDir &dir)
        : dir_(dir)
    {
    }
    QString Trace() const { return dir_.filePath(QStringLiteral("trace.txt")); }
    void Start(const QStringList &args)
    {
        // A trace left by an earlier verb in the same directory would be counted into this run.
        QFile::remove(Trace());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("ZRL8_PORT_DRIVER"), QStringLiteral("trace:") + Trace());
        env.insert(QStringLiteral("ZRL8_LOCK_DIR"), dir_.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.path());
        process_.setProcessEnvironment(env);
        process_.setWorkingDirectory(dir_.path());
        // QProcess truncates the file by default, so WaitForLog cannot find a text that an earlier
        // verb logged.
        process_.setStandardErrorFile(dir_.filePath(QStringLiteral("log.txt")));
        process_.start(QStringLiteral(ZRL8_RUNTIME_DIR "/zrl8"), args);
        process_.waitForStarted();
    }
    // Reads the whole log again every 20 ms. The text is looked for before the state of the
    // process, so a verb that logged it and then ended still counts; without the text, an ended
    // process cuts the wait short.
    bool WaitForLog(const QByteArray &text, int timeoutMs)
    {
        const std::int64_t until = ClockNs(CLOCK_MONOTONIC) + std::int64_t { timeoutMs } * 1'000'000;
        for (;;) {
            QFile log(dir_.filePath(QStringLiteral("log.txt")));
            if (log.open(QIODevice::ReadOnly) && log.readAll().contains(text))
                return true;
            if (ClockNs(CLOCK_MONOTONIC) > until || process_.state() == QProcess::NotRunning)
                return false;
            QThread::msleep(20);
        }
    }
    // Waits (polling, as a user would) until the trace has n writes.
    bool WaitForWrites(std::size_t n, int timeoutMs)
    {
        const std::int64_t until = ClockNs(CLOCK_MONOTONIC) + std::int64_t { timeoutMs } * 1'000'000;
        while (ReadTrace(Trace()).size() < n) {
            if (ClockNs(CLOCK_MONOTONIC) > until || process_.state() == QProcess::NotRunning)
                return false;
            QThread::msleep(20);
        }
        return true;
    }
    // utime + stime of the process, in seconds.
    double CpuSeconds() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(process_.processId()));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray text = stat.readAll();
        // The command name in parentheses may hold blanks, so the split starts two characters
        // after the last ')'. Field 0 is then the state, the third field of the file, which makes
        // 11 and 12 its fields 14 and 15: utime and stime.
        const auto fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
        return (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
    }
    QByteArray Status(const char *key) const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(process_.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return {};
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith(key))
                return line.mid(static_cast<qsizetype>(qstrlen(key))).trimmed();
        }
        return {};
    }
    // Sends SIGTERM, so the verb can end by itself, and gives it 30 seconds. CpuSeconds and Status
    // have to be called before this, as they read /proc of the running process.
    int Stop()
    {
        process_.terminate();
        process_.waitForFinished(30000);
        return process_.exitCode();
    }
    bool WaitForEnd(int timeoutMs) { return process_.waitForFinished(timeoutMs); }

private:
    const QTemporaryDir &dir_;
    QProcess process_;
};

void Idle(const QTemporaryDir &dir, int seconds)
{
    // One empty point per channel: the clock has nothing to switch.
    QFile file(dir.filePath(QStringLiteral("Switch.tim")));
    file.open(QIODevice::WriteOnly);
    file.write(EncodeSwitchTim(FreshTable()));
    file.close();
    Verb clock(dir);
    clock.Start({ QStringLiteral("clock") });
    if (!clock.WaitForLog("switch clock from", 10000)) {
        std::printf("clock idle: did not start\n");
        return;
    }
    // Taken after the log line, so the cost of starting up stays out of the rate; the peak RSS
    // does include it.
    const double cpu0 = clock.CpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double cpu = clock.CpuSeconds() - cpu0;
    const QByteArray rss = clock.Status("VmHWM:");
    clock.Stop();
    std::printf(
        "clock idle over %d s: CPU %.6f s/s (%.3f s in all), peak RSS %s (target < 0.001 s/s, < 20 MB)\n",
        seconds, cpu / seconds, cpu, rss.constData());
}

void Switching(const QTemporaryDir &dir)
{
    // Channel 1 on at every even second and off at every odd one, from a few
    // seconds after the start on, every hour: one write per second.
    const QDateTime start = QDateTime::currentDateTime().addSecs(3);
    SwitchTable table;
    // Every channel gets ten points because the file holds one count for all of them; only those
    // of the first channel are filled in.
    for (auto &channel : table.Channels)
        channel.assign(SwitchSeconds / 2, SwitchPoint {});
    // k = 0 switches on at start and off one second later, k = 9 at 18 and 19 seconds, which makes
    // 20 switchings without a gap.
    for (int k = 0; k < SwitchSeconds / 2; ++k) {
        const QTime on = start.addSecs(2 * k).time();
        const QTime off = start.addSecs(2 * k + 1).time();
        SwitchPoint &p = table.Channels[0][static_cast<std::size_t>(k)];
        p.OnHour = p.OffHour = 24;
        p.OnMinute = static_cast<std::uint16_t>(on.minute());
        p.OnSecond = static_cast<std::uint16_t>(on.second());
        p.OffMinute = static_cast<std::uint16_t>(off.minute());
        p.OffSecond = static_cast<std::uint16_t>(off.second());
    }
    QFile file(dir.filePath(QStringLiteral("Switch.tim")));
    file.open(QIODevice::WriteOnly);
    file.write(EncodeSwitchTim(table));
    file.close();

    // Adding this offset turns a trace stamp into wall time. It is taken once, so it holds only
    // while the wall clock is not set during the run.
    const std::int64_t wallMinusMono = ClockNs(CLOCK_REALTIME) - ClockNs(CLOCK_MONOTONIC);
    Verb clock(dir);
    clock.Start({ QStringLiteral("clock") });
    std::this_thread::sleep_for(std::chrono::seconds(3 + SwitchSeconds + 1));
    clock.Stop();
    const auto writes = ReadTrace(clock.Trace());
    std::vector<double> lateMs;
    // Writes before the first scheduled second are the state at start.
    const std::int64_t firstDue = start.toMSecsSinceEpoch() / 1000 * 1'000'000'000;
    // firstDue has its milliseconds cut off because the points hold whole seconds: with a start at
    // 12:00:05.400 the first switching is due at 12:00:05.
    for (const Write &write : writes) {
        // A switching is due on every full second, so the part of the wall time past the second is
        // the lateness: a write at 12:00:07.000150 is 0.15 ms late. The result stays below 1000
        // ms.
        const std::int64_t wall = write.monotonicNs + wallMinusMono;
        if (wall >= firstDue)
            lateMs.push_back(static_cast<double>(wall % 1'000'000'000) / 1e6);
    }
    std::printf("clock switchings: %zu writes, lateness after their second: median %.3f ms, 90%% %.3f ms, "
                "max %.3f ms "
                "(target: median < 0.2 ms)\n",
        lateMs.size(), Median(lateMs), Percentile(lateMs, 0.9), Percentile(lateMs, 1.0));
}

void Play(const QTemporaryDir &dir)
{
    std::vector<ProgramStep> steps(PlaySteps);
    for (int i = 0; i < PlaySteps; ++i) {
        // Neighbouring steps differ in all eight bits, so each step boundary is a real change of
        // the output.
        steps[static_cast<std::size_t>(i)].Pattern = static_cast<std::uint8_t>(i % 2 ? 0x55 : 0xAA);
        steps[static_cast<std::size_t>(i)].Milliseconds = StepMs;
    }
    QFile file(dir.filePath(QStringLiteral("bench.abl")));
    file.open(QIODevice::WriteOnly);
    file.write(EncodeAbl(steps));
    file.close();

    // The bare sleeper runs beside the verb, so both meet the same load.
    BareSleeper bare(PlaySteps, std::int64_t { StepMs } * 1'000'000, BareSleeper::RunnerTimerSlackNs);
    Verb play(dir);
    play.Start({ QStringLiteral("play"), QStringLiteral("bench.abl") });
    play.WaitForEnd(60000);
    std::vector<double> bareLateMs = bare.LatenessUs();
    for (double &late : bareLateMs)
        late /= 1e3;

    const auto writes = ReadTrace(play.Trace());
    // One write more than steps: 2,001 stamps enclose 2,000 intervals of 5 ms, so first to last
    // should span 10,000 ms. With another count the figures below would measure something else.
    if (writes.size() != PlaySteps + 1) {
        std::printf("play: %zu writes, expected %d\n", writes.size(), PlaySteps + 1);
        return;
    }
    const double totalMs = static_cast<double>(writes.back().monotonicNs - writes.front().monotonicNs) / 1e6;
    std::vector<std::int64_t> stamps;
    for (const Write &write : writes)
        stamps.push_back(write.monotonicNs);
    std::vector<double> lateMs = ScheduleLatenessUs(stamps, std::int64_t { StepMs } * 1'000'000);
    for (double &late : lateMs)
        late /= 1e3;
    std::printf("play of %d steps of %d ms: total %.3f ms (%+.3f ms against %d ms; target within 2 ms)\n",
        PlaySteps, StepMs, totalMs, totalMs - PlaySteps * StepMs, PlaySteps * StepMs);
    std::printf(
        "  step lateness: median %.3f ms, 90%% %.3f ms; bare clock_nanosleep: median %.3f ms, 90%% %.3f ms; "
        "ratio %.2f (target <= 1.5)\n",
        Median(lateMs), Percentile(lateMs, 0.9), Median(bareLateMs), Percentile(bareLateMs, 0.9),
        Ratio(Median(lateMs), Median(bareLateMs)));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Text that is no number reads as 0 and is raised to 1, which also keeps Idle from dividing by
    // zero.
    const int idleSeconds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : DefaultIdleSeconds;
    QTemporaryDir dir;
    // The three runs share one directory and follow one another. Idle writes Switch.tim anew and
    // so replaces the table Switching left there.
    Play(dir);
    Switching(dir);
    Idle(dir, idleSeconds);
    return 0;
}
