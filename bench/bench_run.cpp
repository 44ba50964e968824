// Plays programs through the program runner under a plain QCoreApplication
// (no window) on a timestamping port driver, and prints:
// - a play of 2,000 steps of 5 ms: its total length against 10 s and the
//   lateness of the step changes against their schedule, beside the lateness
//   of a bare clock_nanosleep to the same kind of deadlines measured in the
//   same run (once with the default timer slack, once with the 1 ns slack the
//   runner's thread uses), and the ratio of the two;
// - a loop of zero-length steps: CPU seconds per second and writes per second.

#include "BenchSupport.h"
#include "core/port/SmallPort.h"
#include "output/core/PrinterPort.h"
#include "progflow/core/PlayerThread.h"
#include "progflow/core/StepSource.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <vector>

namespace {
constexpr int StepCount = 2000;
constexpr int StepMs = 5;
constexpr std::int64_t StepNs = std::int64_t { StepMs } * 1'000'000;
constexpr int ZeroLoopSeconds = 3;

std::vector<double> Play(TimestampDriver &driver)
{
    ProgramStep step;
    step.Milliseconds = StepMs;
    StepVector steps(std::vector<ProgramStep>(StepCount, step));
    for (int i = 0; i < StepCount; ++i)
        steps.Steps[static_cast<std::size_t>(i)].Pattern = static_cast<std::uint8_t>(i % 2 ? 0x55 : 0xAA);
    driver.Take();
    TPlayerThread runner(steps);
    bool ended = false;
    runner.OnTerminate = [&] {
        ended = true;
        QCoreApplication::quit();
    };
    runner.Resume();
    QCoreApplication::exec();
    runner.WaitFor();
    const std::vector<std::int64_t> stamps = driver.Take();
    if (!ended || stamps.size() != StepCount + 1) {
        std::printf("play: unexpected %zu writes\n", stamps.size());
        return {};
    }
    const double total = (stamps.back() - stamps.front()) / 1e6;
    std::printf("play of %d steps of %d ms: %.3f ms (%+.3f ms against %d ms)\n", StepCount, StepMs, total,
        total - StepCount * StepMs, StepCount * StepMs);
    return ScheduleLatenessUs(stamps, StepNs);
}

void ZeroLoop(TimestampDriver &driver)
{
    StepVector steps({ ProgramStep { 1 }, ProgramStep { 2 }, ProgramStep { 4 } }, true);
    driver.Take();
    TPlayerThread runner(steps);
    const double cpuBefore = CpuSeconds();
    const std::int64_t start = MonotonicNs();
    runner.Resume();
    QTimer::singleShot(ZeroLoopSeconds * 1000, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    const double seconds = (MonotonicNs() - start) / 1e9;
    const double cpu = CpuSeconds() - cpuBefore;
    runner.Terminate();
    runner.WaitFor();
    const std::size_t writes = driver.Take().size();
    std::printf("loop of zero-length steps: %.3f CPU s/s, %.0f writes/s\n", cpu / seconds, writes / seconds);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    auto owned = std::make_unique<TimestampDriver>();
    TimestampDriver &driver = *owned;
    auto port = std::make_unique<TSmallPort>(std::move(owned));
    port->SetOpened(true);
    InstallOutputPort(std::move(port));

    const std::vector<double> bareDefault = BareSleepLatenessUs(StepCount / 2, StepNs, 0);
    const std::vector<double> late = Play(driver);
    const std::vector<double> bareFine
        = BareSleepLatenessUs(StepCount / 2, StepNs, BareSleeper::RunnerTimerSlackNs);
    PrintLateness("  step lateness against the schedule", late);
    PrintLateness("  bare clock_nanosleep, default slack", bareDefault);
    PrintLateness("  bare clock_nanosleep, 1 ns slack", bareFine);
    const Sample runner(late);
    const Sample limit(bareFine);
    std::printf("  runner against bare (1 ns slack, as the runner's thread): median %.2f x, p99 %.2f x\n",
        Ratio(runner.Median(), limit.Median()), Ratio(runner.Percentile(0.99), limit.Percentile(0.99)));
    ZeroLoop(driver);
    return 0;
}
