// The switch clock as the verbs run it. "jumps": how long the runner takes
// from a jump of the local clock (+1 day, +1 month, +1 year, 1970 -> now) to
// being caught up, with 255 points of one month and weekday in every
// channel. "lateness": how late after the whole second its switches reach
// the port, against a bare clock_nanosleep to the same instants in the same
// run. No argument runs both.

#include "BenchSupport.h"
#include "FakeLocalClock.h"
#include "core/ClockSetWatch.h"
#include "core/port/SmallPort.h"
#include "output/core/PrinterPort.h"
#include "swclock/core/LocalClock.h"
#include "swclock/core/SwPlayerThread.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <thread>
#include <vector>

namespace {
constexpr int RunSeconds = 20;
constexpr int LeadSeconds = 2;

TClockRunOptions VerbOptions()
{
    TClockRunOptions options;
    options.FollowLongBackwardJumps = true;
    options.WholeSeconds = true;
    return options;
}

TimestampDriver *InstallTimestampPort(clockid_t clock)
{
    auto owned = std::make_unique<TimestampDriver>(clock);
    TimestampDriver *driver = owned.get();
    auto port = std::make_unique<TSmallPort>(std::move(owned));
    port->SetOpened(true);
    InstallOutputPort(std::move(port));
    return driver;
}

SwitchTable HeavyTable()
{
    SwitchTable table;
    for (int c = 0; c < ChannelCount; ++c) {
        for (int k = 0; k < MaxPointCount; ++k) {
            SwitchPoint p;
            p.OnMonth = static_cast<std::uint16_t>((k + c) % 12 + 1);
            p.OnDay = static_cast<std::uint16_t>(k % 7 + 1);
            p.OnHour = static_cast<std::uint16_t>(k % 24);
            p.OnMinute = static_cast<std::uint16_t>((k * 7) % 60);
            p.OnSecond = static_cast<std::uint16_t>((k * 13 + c) % 60);
            p.OffMonth = static_cast<std::uint16_t>((k + c + 5) % 12 + 1);
            p.OffDay = static_cast<std::uint16_t>((k + 3) % 7 + 1);
            p.OffHour = static_cast<std::uint16_t>((k + 12) % 24);
            p.OffMinute = static_cast<std::uint16_t>((k * 11) % 60);
            p.OffSecond = static_cast<std::uint16_t>((k * 17 + c) % 60);
            table.Channels[c].push_back(p);
        }
    }
    return table;
}

void Jumps()
{
    InstallTimestampPort(CLOCK_MONOTONIC);
    const SwitchTable table = HeavyTable();
    const LocalTime now = SystemLocalClock().Now();
    LocalTime dayBefore = now;
    dayBefore.Time = FromWallSeconds(WallSeconds(now.Time) - 86400);
    LocalTime monthBefore = now;
    monthBefore.Time = FromWallSeconds(WallSeconds(now.Time) - 30 * 86400);
    LocalTime yearBefore = now;
    yearBefore.Time = FromWallSeconds(WallSeconds(now.Time) - 365 * 86400);
    const struct {
        const char *name;
        LocalTime from;
    } jumps[] = {
        { "+1 day", dayBefore },
        { "+1 month", monthBefore },
        { "+1 year", yearBefore },
        { "1970 -> now", LocalAt(1970, 1, 1, 0, 0, 0) },
    };
    for (const auto &jump : jumps) {
        std::vector<double> ms;
        std::int64_t gap = 0;
        for (int round = 0; round < 5; ++round) {
            FakeLocalClock clock(jump.from);
            TSwPlayerThread runner(table, clock);
            runner.SetOptions(VerbOptions());
            runner.Resume();
            while (WallSeconds(runner.SimTime().Time) <= WallSeconds(jump.from.Time))
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            gap = WallSeconds(now.Time) - WallSeconds(runner.SimTime().Time);
            clock.Set(now);
            // Told as a set of the system clock is told, through the watch
            // the kernel's notice goes to: the runner reads the clock at
            // once rather than after up to a second of sleep.
            const std::int64_t start = MonotonicNs();
            ClockSetWatch::ClockWasSet();
            while (WallSeconds(runner.SimTime().Time) <= WallSeconds(now.Time))
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            ms.push_back(static_cast<double>(MonotonicNs() - start) / 1e6);
            runner.Terminate();
            runner.WaitFor();
        }
        const Sample times(std::move(ms));
        std::printf("jump %-12s (%10lld s): caught up and written in median %.3f ms, max %.3f ms"
                    " (second by second at 40 us: %.1f s)\n",
            jump.name, static_cast<long long>(gap), times.Median(), times.Max(), double(gap) * 40e-6);
    }
}

// A bare thread that sleeps with clock_nanosleep(CLOCK_REALTIME,
// TIMER_ABSTIME) to each of count whole seconds and notes how late it woke.
std::vector<double> BareWholeSecondsUs(int count)
{
    prctl(PR_SET_TIMERSLACK, BareSleeper::RunnerTimerSlackNs, 0UL, 0UL, 0UL);
    std::vector<double> late;
    std::int64_t due = (RealtimeNs() / 1'000'000'000 + 1) * 1'000'000'000;
    for (int k = 0; k < count; ++k, due += 1'000'000'000) {
        const timespec at { static_cast<time_t>(due / 1'000'000'000), 0 };
        while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &at, nullptr) != 0) { }
        late.push_back(static_cast<double>(RealtimeNs() - due) / 1e3);
    }
    return late;
}

void Lateness()
{
    TimestampDriver *driver = InstallTimestampPort(CLOCK_REALTIME);
    // Channel 1 goes on at one second and off at the next, every second of the run.
    SwitchTable table;
    for (auto &channel : table.Channels)
        channel.assign(RunSeconds / 2, SwitchPoint {});
    ClockTime t = SystemLocalClock().Now().Time;
    t = FromWallSeconds(WallSeconds(t) + LeadSeconds);
    for (int i = 0; i < RunSeconds / 2; ++i) {
        const ClockTime off = FromWallSeconds(WallSeconds(t) + 1);
        SwitchPoint &p = table.Channels[0][static_cast<std::size_t>(i)];
        p.OnHour = p.OffHour = 24;
        p.OnMinute = t.Minute;
        p.OnSecond = t.Second;
        p.OffMinute = off.Minute;
        p.OffSecond = off.Second;
        t = FromWallSeconds(WallSeconds(off) + 1);
    }
    TSwPlayerThread runner(table);
    runner.SetOptions(VerbOptions());
    std::vector<double> bare;
    std::thread sleeper([&bare] { bare = BareWholeSecondsUs(RunSeconds + LeadSeconds); });
    runner.Resume();
    QTimer::singleShot((RunSeconds + LeadSeconds + 1) * 1000, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    runner.Terminate();
    runner.WaitFor();
    sleeper.join();

    std::vector<double> late;
    {
        std::lock_guard lock(driver->m);
        // The first write is the state at the start, due at no second.
        for (std::size_t i = 1; i < driver->stamps.size(); ++i)
            late.push_back(static_cast<double>(driver->stamps[i] % 1'000'000'000) / 1e3);
    }
    PrintLateness("runner, after the whole second", late);
    PrintLateness("bare clock_nanosleep, same instants", bare);
    std::printf("median runner / bare: %.2f\n", Ratio(Median(late), Median(bare)));
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const std::string_view only = argc > 1 ? argv[1] : "";
    if (only.empty() || only == "jumps")
        Jumps();
    if (only.empty() || only == "lateness")
        Lateness();
    return 0;
}
