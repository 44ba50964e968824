/*
 * Reads the system's wall clock as broken-down local time and offers two helpers on such times, a
 * millisecond count and a comparison. SystemLocalClock hands out one shared instance through the
 * TLocalClock interface.
 */
#include "swclock/LocalClock.h"

#include <ctime>

namespace {
constexpr std::int64_t MillisecondsPerDay = 86'400'000;

class SystemClock final : public TLocalClock {
public:
    LocalTime Now() const override
    {
        timespec now {};
        clock_gettime(CLOCK_REALTIME, &now);
        tm local {};
        localtime_r(&now.tv_sec, &local);
        LocalTime result;
        result.Time.Year = static_cast<std::uint16_t>(local.tm_year + 1900);
        result.Time.Month = static_cast<std::uint16_t>(local.tm_mon + 1);
        result.Time.Day = static_cast<std::uint16_t>(local.tm_mday);
        result.Time.Hour = static_cast<std::uint16_t>(local.tm_hour);
        result.Time.Minute = static_cast<std::uint16_t>(local.tm_min);
        // A leap second shows as second 59 held for two seconds.
        result.Time.Second = static_cast<std::uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
        result.Millisecond = static_cast<std::uint16_t>(now.tv_nsec / 1'000'000);
        // With tv_nsec at 123'456'789 the millisecond is 123 and the microsecond 456, counted
        // within that millisecond.
        result.Microsecond = static_cast<std::uint16_t>(now.tv_nsec / 1'000 % 1'000);
        return result;
    }
};
} // namespace

// Counts local wall time with no zone offset, so a daylight-saving change makes the count jump.
// Microseconds are dropped.
std::int64_t WallMilliseconds(const LocalTime &time)
{
    const ClockTime &t = time.Time;
    return DaysFromCivil(t.Year, t.Month, t.Day) * MillisecondsPerDay
        + ((t.Hour * 60 + t.Minute) * 60 + t.Second) * std::int64_t { 1000 } + time.Millisecond;
}

bool Later(const LocalTime &a, const LocalTime &b)
{
    if (a.Time != b.Time)
        return a.Time > b.Time;
    // Two times within the same millisecond count as equal, so neither is later.
    return a.Millisecond > b.Millisecond;
}

TLocalClock &SystemLocalClock()
{
    static SystemClock clock;
    return clock;
}
