#include "swclock/core/LocalClock.h"

#include <ctime>

namespace {
constexpr std::int64_t MillisecondsPerDay = 86'400'000;

class SystemClock final : public TLocalClock {
public:
    LocalTime Now() const override
    {
        timespec now {};
        clock_gettime(CLOCK_REALTIME, &now);
        return LocalTimeAt(now.tv_sec, now.tv_nsec);
    }
};
} // namespace

LocalTime LocalTimeAt(std::int64_t epochSeconds, long nanoseconds)
{
    // localtime_r need not look at the zone again once it has read it; tzset
    // does (the TZ variable, or /etc/localtime when that file has changed).
    tzset();
    const auto seconds = static_cast<time_t>(epochSeconds);
    tm local {};
    localtime_r(&seconds, &local);
    LocalTime result;
    result.Time.Year = static_cast<std::uint16_t>(local.tm_year + 1900);
    result.Time.Month = static_cast<std::uint16_t>(local.tm_mon + 1);
    result.Time.Day = static_cast<std::uint16_t>(local.tm_mday);
    result.Time.Hour = static_cast<std::uint16_t>(local.tm_hour);
    result.Time.Minute = static_cast<std::uint16_t>(local.tm_min);
    // A leap second shows as second 59 held for two seconds.
    result.Time.Second = static_cast<std::uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    result.Millisecond = static_cast<std::uint16_t>(nanoseconds / 1'000'000);
    result.Microsecond = static_cast<std::uint16_t>(nanoseconds / 1'000 % 1'000);
    return result;
}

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
    return a.Millisecond > b.Millisecond;
}

TLocalClock &SystemLocalClock()
{
    static SystemClock clock;
    return clock;
}
