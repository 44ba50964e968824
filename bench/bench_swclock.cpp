// Runs the switch clock on a timestamping port driver and prints how late each
// switch comes after its second and how much CPU the run takes; then works
// through a day of missed seconds with 255 points per channel and prints how
// long that takes, how many port writes it makes and how quickly the UI
// thread answers meanwhile; and times the state at the start of a run with
// 255 points in every channel. "lateness", "catchup" or "startstate" runs only that part.

#include "BenchSupport.h"
#include "core/RunObserver.h"
#include "core/port/SmallPort.h"
#include "output/StatusLeds.h"
#include "output/core/PrinterPort.h"
#include "swclock/SwClockList.h"
#include "swclock/core/LocalClock.h"
#include "swclock/core/SwPlayerThread.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string_view>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {
constexpr int RunSeconds = 20;
constexpr int LeadSeconds = 2;
constexpr int DaySeconds = 24 * 60 * 60;
constexpr int ProbeIntervalMs = 5;

class FixedClock final : public TLocalClock {
public:
    LocalTime Now() const override { return now; }
    LocalTime now;
};

// Draws what the runner shows on an LED row, as the panel does.
struct LedDisplay : RunObserver {
    explicit LedDisplay(TStatus *leds)
        : leds(leds)
    {
    }
    void PatternOutput(std::int32_t step, std::uint8_t pattern) override { leds->ShowState(step, pattern); }
    TStatus *leds;
};

SwitchPoint EveryHourAt(int onMinute, int onSecond, int offMinute, int offSecond)
{
    SwitchPoint p;
    p.OnHour = p.OffHour = 24;
    p.OnMinute = static_cast<std::uint16_t>(onMinute);
    p.OnSecond = static_cast<std::uint16_t>(onSecond);
    p.OffMinute = static_cast<std::uint16_t>(offMinute);
    p.OffSecond = static_cast<std::uint16_t>(offSecond);
    return p;
}

void Lateness(QWidget &window)
{
    auto owned = std::make_unique<TimestampDriver>(CLOCK_REALTIME);
    TimestampDriver *driver = owned.get();
    auto port = std::make_unique<TSmallPort>(std::move(owned));
    port->SetOpened(true);
    InstallOutputPort(std::move(port));

    // Channel 1 goes on at one second and off at the next, every second of the run.
    auto *list = new TSwClockList(&window);
    list->CreateChannels(true);
    ClockTime t = SystemLocalClock().Now().Time;
    for (int i = 0; i < LeadSeconds; ++i)
        IncSecond(t);
    for (int i = 1; i < RunSeconds / 2; ++i)
        list->InsertPoint();
    for (int i = 0; i < RunSeconds / 2; ++i) {
        ClockTime off = t;
        IncSecond(off);
        list->SetChannelPoint(0, i, EveryHourAt(t.Minute, t.Second, off.Minute, off.Second));
        t = off;
        IncSecond(t);
    }
    auto *leds = new TStatus(&window);
    leds->show();

    LedDisplay display(leds);
    TSwPlayerThread runner(list->Table());
    // BENCH_NO_LEDS: as a run without windows, which draws nothing.
    if (!qEnvironmentVariableIsSet("BENCH_NO_LEDS"))
        runner.SetObserver(&display);
    const double cpuBefore = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runner.Resume();
    QTimer::singleShot((RunSeconds + LeadSeconds + 1) * 1000, qApp, &QCoreApplication::quit);
    QApplication::exec();
    const double cpu = CpuSeconds() - cpuBefore;
    const double seconds = wall.elapsed() / 1000.0;
    runner.Terminate();
    runner.WaitFor();

    const double startMs = runner.SimTime().Millisecond;
    std::vector<double> late;
    {
        std::lock_guard lock(driver->m);
        // The first write is the state at the start, due at no second.
        for (std::size_t i = 1; i < driver->stamps.size(); ++i) {
            const std::int64_t ns = driver->stamps[i];
            const double msInSecond = static_cast<double>(ns % 1'000'000'000) / 1e6;
            late.push_back(std::fmod(msInSecond - startMs + 1000.0, 1000.0));
        }
    }
    if (qEnvironmentVariableIsSet("BENCH_VERBOSE"))
        for (double ms : late)
            std::printf("  %.3f ms\n", ms);
    std::printf("switches: %zu in %.1f s (expected %d), after one write of the state at the start\n",
        late.size(), seconds, RunSeconds);
    std::printf("lateness after the second: median %.3f ms, p99 %.3f ms, max %.3f ms\n", Median(late),
        Percentile(late, 0.99), Percentile(late, 1.0));
    std::printf("CPU: %.4f s per wall second (%.3f s over %.1f s)\n", cpu / seconds, cpu, seconds);
    // The same kind of wait without the runner: absolute sleeps of one second
    // on a thread with the runner's timer slack.
    const double bareMs
        = Median(BareSleepLatenessUs(8, 1'000'000'000, BareSleeper::RunnerTimerSlackNs)) / 1e3;
    std::printf("bare clock_nanosleep of 1 s, same run: median lateness %.3f ms\n", bareMs);
    delete list;
}

struct Probe {
    std::atomic<bool> stop { false };
    std::mutex m;
    std::vector<double> latencies;
};

void CatchUp(QWidget &window)
{
    auto owned = std::make_unique<TimestampDriver>(CLOCK_REALTIME);
    TimestampDriver *driver = owned.get();
    auto port = std::make_unique<TSmallPort>(std::move(owned));
    port->SetOpened(true);
    InstallOutputPort(std::move(port));
    auto *list = new TSwClockList(&window);
    list->CreateChannels(true);
    for (int k = 1; k < MaxPointCount; ++k)
        list->InsertPoint();
    for (int c = 0; c < ChannelCount; ++c)
        for (int k = 0; k < MaxPointCount; ++k)
            list->SetChannelPoint(
                c, k, EveryHourAt(k % 60, (k * 7 + c) % 60, (k + 30) % 60, (k * 7 + c) % 60));
    auto *leds = new TStatus(&window);
    leds->show();

    FixedClock clock;
    clock.now.Time = { 2024, 6, 3, 10, 0, 0 };
    LedDisplay display(leds);
    TSwPlayerThread runner(list->Table(), clock);
    runner.SetObserver(&display);
    runner.Resume();
    while (runner.SimTime().Time.Year != 2024)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    const std::size_t writesBefore = [&] {
        std::lock_guard lock(driver->m);
        return driver->stamps.size();
    }();
    // A day of missed seconds, as after a long stall.
    ClockTime target = clock.now.Time;
    for (int i = 0; i < DaySeconds; ++i)
        IncSecond(target);
    clock.now.Time = target;
    QElapsedTimer elapsed;
    elapsed.start();
    runner.Wake();

    // Input from outside arrives every few milliseconds; each event's time
    // from posting to handling shows how well the window answers meanwhile.
    Probe probe;
    QObject receiver;
    std::thread poster([&] {
        while (!probe.stop) {
            const auto posted = std::chrono::steady_clock::now();
            QMetaObject::invokeMethod(
                &receiver,
                [&probe, posted] {
                    const double ms
                        = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - posted)
                              .count();
                    std::lock_guard lock(probe.m);
                    probe.latencies.push_back(ms);
                },
                Qt::QueuedConnection);
            std::this_thread::sleep_for(std::chrono::milliseconds(ProbeIntervalMs));
        }
    });
    const double cpuBefore = CpuSeconds();
    while (runner.SimTime().Time <= target)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = elapsed.elapsed() / 1000.0;
    const double cpu = CpuSeconds() - cpuBefore;
    probe.stop = true;
    poster.join();
    QCoreApplication::processEvents();
    runner.Terminate();
    runner.WaitFor();

    std::lock_guard lock(probe.m);
    std::printf("catch-up: %d seconds x %d points in %.2f s (%.1f us per second processed, CPU %.2f s)\n",
        DaySeconds, ChannelCount * MaxPointCount, seconds, seconds * 1e6 / DaySeconds, cpu);
    {
        std::lock_guard driverLock(driver->m);
        std::printf("port writes during catch-up: %zu\n", driver->stamps.size() - writesBefore);
    }
    std::printf("UI answers during catch-up: %zu events, median %.3f ms, p99 %.3f ms, max %.3f ms\n",
        probe.latencies.size(), Median(probe.latencies), Percentile(probe.latencies, 0.99),
        Percentile(probe.latencies, 1.0));
    delete list;
}
// 255 points in every channel, each of one month and one weekday, so that
// most of them are last matched months back.
void StartState()
{
    const LocalTime now = SystemLocalClock().Now();
    SwitchTable table;
    for (int c = 0; c < ChannelCount; ++c) {
        for (int k = 0; k < MaxPointCount; ++k) {
            SwitchPoint p;
            p.OnMonth = static_cast<std::uint16_t>((now.Time.Month + k + c) % 12 + 1);
            p.OnDay = static_cast<std::uint16_t>(k % 7 + 1);
            p.OnHour = static_cast<std::uint16_t>(k % 24);
            p.OnMinute = static_cast<std::uint16_t>((k * 7) % 60);
            p.OnSecond = static_cast<std::uint16_t>((k * 13 + c) % 60);
            p.OffMonth = static_cast<std::uint16_t>((now.Time.Month + k + c + 5) % 12 + 1);
            p.OffDay = static_cast<std::uint16_t>((k + 3) % 7 + 1);
            p.OffHour = static_cast<std::uint16_t>((k + 12) % 24);
            p.OffMinute = static_cast<std::uint16_t>((k * 11) % 60);
            p.OffSecond = static_cast<std::uint16_t>((k * 17 + c) % 60);
            table.Channels[c].push_back(p);
        }
    }
    std::vector<double> ms;
    std::uint8_t pattern = 0;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer timer;
        timer.start();
        pattern = Schedule(table, Schedule::NoExtras(), QTimeZone::utc()).StateBefore(now.Time);
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("state at start, %d points x %d channels: median %.2f ms, max %.2f ms (pattern 0x%02x)\n",
        MaxPointCount, ChannelCount, Median(ms), Percentile(ms, 1.0), pattern);
}
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QWidget window;
    window.resize(530, 330);
    window.show();
    const std::string_view only = argc > 1 ? argv[1] : "";
    if (only.empty() || only == "startstate")
        StartState();
    if (only.empty() || only == "lateness")
        Lateness(window);
    if (only.empty() || only == "catchup")
        CatchUp(window);
    return 0;
}
