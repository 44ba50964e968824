#include "swclock/SwPlayerThread.h"

#include "output/PrinterPort.h"
#include "output/RegConfig.h"
#include "output/StatusLeds.h"
#include "swclock/SwClockList.h"

#include <algorithm>

namespace {
constexpr std::uint16_t EveryMonth = 0;
constexpr std::uint16_t EveryDay = 0;
constexpr std::uint16_t EveryHour = 24;
} // namespace

bool OnTimeMatches(const SwitchPoint &p, const ClockTime &time, int weekday)
{
    // Second and minute have no wildcard and rule out nearly every point at once.
    if (p.OnSecond != time.Second || p.OnMinute != time.Minute)
        return false;
    const bool month = p.OnMonth == time.Month || (p.OnMonth == EveryMonth && p.OffMonth == EveryMonth);
    const bool day = p.OnDay == weekday || (p.OnDay == EveryDay && p.OffDay == EveryDay);
    const bool hour = p.OnHour == time.Hour || (p.OnHour == EveryHour && p.OffHour == EveryHour);
    return month && day && hour;
}

bool OffTimeMatches(const SwitchPoint &p, const ClockTime &time, int weekday)
{
    if (p.OffSecond != time.Second || p.OffMinute != time.Minute)
        return false;
    const bool month = p.OffMonth == time.Month || p.OffMonth == EveryMonth;
    const bool day = p.OffDay == weekday || p.OffDay == EveryDay;
    const bool hour = p.OffHour == time.Hour || p.OffHour == EveryHour;
    return month && day && hour;
}

std::uint8_t SwitchSecond(const SwitchTable &table, std::uint8_t pattern, const ClockTime &time, int weekday,
    const std::function<void(std::uint8_t)> &switched)
{
    for (int c = 0; c < ChannelCount; ++c) {
        const auto bit = static_cast<std::uint8_t>(1u << c);
        for (const SwitchPoint &point : table.Channels[c]) {
            if (IsEmpty(point))
                continue;
            if (OnTimeMatches(point, time, weekday)) {
                pattern |= bit;
                switched(pattern);
            }
            if ((pattern & bit) && OffTimeMatches(point, time, weekday)) {
                pattern &= static_cast<std::uint8_t>(~bit);
                switched(pattern);
            }
        }
    }
    return pattern;
}

std::chrono::microseconds SleepBefore(const LocalTime &due, const LocalTime &now)
{
    if (!Later(due, now))
        return std::chrono::microseconds { 0 };
    const std::int64_t micros = (WallMilliseconds(due) - WallMilliseconds(now)) * 1000 - now.Microsecond;
    return std::min(std::chrono::microseconds { micros }, TSwPlayerThread::LongestSleep);
}

TSwPlayerThread::TSwPlayerThread(const TSwClockList &clockList, const TLocalClock &clock)
    : clockList_(clockList)
    , clock_(clock)
{
    SetReturnValue(1);
    // A port chosen in the settings since the last run applies to this one.
    ReadConfig();
}

TSwPlayerThread::~TSwPlayerThread() { Discard(); }

void TSwPlayerThread::Start()
{
    simTime_ = clock_.Now();
}

std::chrono::microseconds TSwPlayerThread::Tick()
{
    const LocalTime now = clock_.Now();
    if (Later(simTime_, now))
        return SleepBefore(simTime_, now);

    ClockTime second = simTime_.Time;
    weekday_ = WeekdayOf(second.Year, second.Month, second.Day);
    clockPattern_ = SwitchSecond(clockList_.Table(), clockPattern_, second, weekday_, [this](std::uint8_t p) {
        WriteOutputs(p);
        if (leds_)
            leds_->ShowState(0, p);
    });
    IncSecond(second);
    simTime_.Time = second;
    return SleepBefore(simTime_, now);
}

void TSwPlayerThread::Execute()
{
    Synchronize([this] { Start(); });
    while (!Terminated()) {
        std::chrono::microseconds sleep { 0 };
        std::chrono::steady_clock::time_point readAt;
        // The sleep counts from the moment the tick read the local clock, not
        // from the hand-back to this thread, so that the wake-up is not late by it.
        Synchronize([this, &sleep, &readAt] {
            readAt = std::chrono::steady_clock::now();
            sleep = Tick();
        });
        // Seconds that are due are worked through one per tick without sleeping;
        // the UI thread handles its other events between two ticks.
        if (sleep.count() > 0 && !Terminated())
            SleepUntil(readAt + sleep);
    }
}
