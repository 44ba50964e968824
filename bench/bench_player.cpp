// Plays programs through the real runner, player panel and UI event loop
// (offscreen) and prints how late each write reached the port against its
// schedule (the first write + k x the step duration), next to the lateness of
// a bare clock_nanosleep to the same kind of instants in the same run, and the
// CPU time the run cost.
#include "BenchSupport.h"
#include "output/core/PrinterPort.h"
#include "progflow/MyList.h"
#include "progflow/Player.h"
#include "progflow/ProgFlow.h"
#include "widgets/PlayerButton.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <vector>

using Clock = std::chrono::steady_clock;
using std::chrono::duration;

namespace {

constexpr int StepCount = 2000;

void Click(QWidget *button)
{
    const QPointF pos(10, 8);
    QMouseEvent press(QEvent::MouseButtonPress, pos, button->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton,
        Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, pos, button->mapToGlobal(pos), Qt::LeftButton,
        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(button, &press);
    QCoreApplication::sendEvent(button, &release);
}

// Runs the event loop until the panel is idle again, or for at most `limit`;
// no timer of its own wakes the loop meanwhile.
void RunUntilIdle(TPlayer *panel, std::chrono::milliseconds limit)
{
    QEventLoop loop;
    QObject::connect(panel, &TPlayer::RunningChanged, &loop, [&] {
        if (!panel->Runner())
            loop.quit();
    });
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    loop.exec();
}

struct RunFigures {
    std::vector<double> lateUs;
    double cpuPerWall;
    std::size_t writes;
    // From the first write to the last.
    double totalMs;
};

RunFigures PlaySteps(TProgramFlow &form, TimestampDriver &driver, int count, int ms)
{
    TMyList *list = form.StepList();
    std::vector<ProgramStep> steps(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Alternate patterns so that every step is a write of its own.
        steps[static_cast<std::size_t>(i)].Pattern = static_cast<std::uint8_t>(1 + (i & 1));
        steps[static_cast<std::size_t>(i)].Milliseconds = static_cast<std::uint16_t>(ms);
    }
    list->ReplaceSteps(steps);
    list->SetModified(false);
    driver.Take();

    const double cpu0 = CpuSeconds();
    const auto wall0 = Clock::now();
    Click(form.PlayerPanel()->PlayButton());
    RunUntilIdle(form.PlayerPanel(), std::chrono::milliseconds(count * ms * 3 + 5000));
    const double wall = duration<double>(Clock::now() - wall0).count();
    const double cpu = CpuSeconds() - cpu0;

    // The writes: the steps, then the 0 at the end of the last one, due
    // count x ms after the first.
    const std::vector<std::int64_t> stamps = driver.Take();
    const double totalMs = stamps.empty() ? 0 : static_cast<double>(stamps.back() - stamps.front()) / 1e6;
    return { ScheduleLatenessUs(stamps, std::int64_t { ms } * 1'000'000), cpu / wall, stamps.size(),
        totalMs };
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    auto owned = std::make_unique<TimestampDriver>();
    TimestampDriver &driver = *owned;
    auto port = std::make_unique<TSmallPort>(std::move(owned));
    port->SetOpened(true);
    InstallOutputPort(std::move(port));

    TProgramFlow form(nullptr);
    // ZRL8_BENCH_HIDDEN=1 plays with the window hidden: no painting at all,
    // which shows what the display costs.
    if (!qEnvironmentVariableIsSet("ZRL8_BENCH_HIDDEN"))
        form.show();
    QCoreApplication::processEvents();

    for (const int ms : { 5, 1 }) {
        const RunFigures run = PlaySteps(form, driver, StepCount, ms);
        if (run.writes != StepCount + 1)
            std::printf("runner, %d ms steps: %zu writes, expected %d\n", ms, run.writes, StepCount + 1);
        // The runner's thread sleeps with a timer slack of 1 ns; so does the bare one.
        const std::vector<double> bare = BareSleepLatenessUs(
            StepCount, std::int64_t { ms } * 1'000'000, BareSleeper::RunnerTimerSlackNs);
        char what[64];
        std::snprintf(what, sizeof what, "runner, %d steps of %d ms", StepCount, ms);
        PrintLateness(what, run.lateUs);
        std::snprintf(what, sizeof what, "bare clock_nanosleep, %d ms", ms);
        PrintLateness(what, bare);
        const Sample runner(run.lateUs);
        const Sample limit(bare);
        std::printf("%-40s median %.2f x bare, p99 %.2f x bare\n", "", Ratio(runner.Median(), limit.Median()),
            Ratio(runner.Percentile(0.99), limit.Percentile(0.99)));
        std::printf("%-40s total %.3f ms (%+.3f ms against %d ms), CPU %.4f s per wall second\n", "",
            run.totalMs, run.totalMs - StepCount * ms, StepCount * ms, run.cpuPerWall);
    }

    // A long step: the run should cost nothing while it waits.
    {
        std::vector<ProgramStep> steps(1);
        steps[0].Pattern = 1;
        steps[0].Seconds = 10;
        form.StepList()->ReplaceSteps(steps);
        form.StepList()->SetModified(false);
        Click(form.PlayerPanel()->PlayButton());
        QCoreApplication::processEvents();
        const double cpu0 = CpuSeconds();
        const auto wall0 = Clock::now();
        RunUntilIdle(form.PlayerPanel(), std::chrono::milliseconds(4000));
        const double wall = duration<double>(Clock::now() - wall0).count();
        std::printf("%-40s CPU %.4f s per wall second over %.1f s\n", "runner, one step of 10 s",
            (CpuSeconds() - cpu0) / wall, wall);
        Click(form.PlayerPanel()->StopButton());
    }
    return 0;
}
