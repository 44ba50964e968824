// Plays programs through the program runner under a plain QCoreApplication
// (no window) on a timestamping port driver, and prints:
// - a play of 2,000 steps of 5 ms: its total length against 10 s and the
//   median lateness of the step changes against their schedule, beside the
//   lateness of a bare clock_nanosleep to the same kind of deadlines measured
//   in the same run (once with the default timer slack, once with the 1 ns
//   slack the runner's thread uses);
// - a loop of zero-length steps: CPU seconds per second and writes per second.

#include "BenchSupport.h"
#include "core/port/SmallPort.h"
#include "output/core/PrinterPort.h"
#include "progflow/core/PlayerThread.h"
#include "progflow/core/StepSource.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {
constexpr int StepCount = 2000;
constexpr int StepMs = 5;
constexpr int ZeroLoopSeconds = 3;

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Lateness in microseconds of count absolute sleeps of StepMs each, on a
// thread of its own with the given timer slack (0: the system's default).
std::vector<double> BareSleeps(int count, unsigned long slackNs)
{
    std::vector<double> late;
    std::thread sleeper([&] {
        if (slackNs)
            prctl(PR_SET_TIMERSLACK, slackNs, 0UL, 0UL, 0UL);
        timespec next {};
        clock_gettime(CLOCK_MONOTONIC, &next);
        for (int i = 0; i < count; ++i) {
            next.tv_nsec += StepMs * 1'000'000L;
            if (next.tv_nsec >= 1'000'000'000L) {
                next.tv_nsec -= 1'000'000'000L;
                ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            const std::int64_t due = std::int64_t { next.tv_sec } * 1'000'000'000 + next.tv_nsec;
            late.push_back((MonotonicNs() - due) / 1e3);
        }
    });
    sleeper.join();
    return late;
}

void Play(TimestampDriver &driver)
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
        return;
    }
    const double total = (stamps.back() - stamps.front()) / 1e6;
    std::vector<double> late;
    for (int i = 1; i <= StepCount; ++i)
        late.push_back(
            (stamps[static_cast<std::size_t>(i)] - stamps.front() - std::int64_t { i } * StepMs * 1'000'000)
            / 1e3);
    std::printf("play of %d steps of %d ms: %.3f ms (%+.3f ms against %d ms)\n", StepCount, StepMs, total,
        total - StepCount * StepMs, StepCount * StepMs);
    std::printf("  step lateness: median %.1f us, max %.1f us\n", Median(late),
        *std::max_element(late.begin(), late.end()));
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

    const std::vector<double> bareDefault = BareSleeps(StepCount / 2, 0);
    Play(driver);
    const std::vector<double> bareFine = BareSleeps(StepCount / 2, 1);
    std::printf("  bare clock_nanosleep to %d ms deadlines: median %.1f us (default timer slack), %.1f us "
                "(1 ns slack, as the runner's thread)\n",
        StepMs, Median(bareDefault), Median(bareFine));
    ZeroLoop(driver);
    return 0;
}
