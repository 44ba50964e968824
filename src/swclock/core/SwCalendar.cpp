/*
 * Steps a ClockTime in place by carrying from one field into the next, and converts dates and
 * times to linear counts and back. The carries expect a valid time to start from. WallSeconds and
 * FromWallSeconds handle the time of day and leave the date to DaysFromCivil and CivilFromDays.
 */
#include "swclock/core/SwCalendar.h"

namespace {
constexpr std::uint16_t December = 12;
} // namespace

void IncDay(ClockTime &time)
{
    ++time.Day;
    if (time.Day <= DaysInMonth(time.Year, time.Month))
        return;
    time.Day = 1;
    ++time.Month;
    if (time.Month > December) {
        time.Month = 1;
        ++time.Year;
    }
}

void IncHour(ClockTime &time)
{
    if (++time.Hour > 23) {
        time.Hour = 0;
        IncDay(time);
    }
}

void IncMinute(ClockTime &time)
{
    if (++time.Minute > 59) {
        time.Minute = 0;
        IncHour(time);
    }
}

void IncSecond(ClockTime &time)
{
    if (++time.Second > 59) {
        time.Second = 0;
        IncMinute(time);
    }
}

std::int64_t DaysFromCivil(int year, int month, int day)
{
    // Howard Hinnant's days_from_civil: exact for the proleptic Gregorian calendar.
    year -= month <= 2 ? 1 : 0;
    // Integer division rounds toward zero, so a negative year is shifted first: -1 gives (-1 -
    // 399) / 400 = -1, which keeps yoe in 0..399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int yoe = static_cast<int>(year - era * 400);
    // Years run from March here, so the leap day comes last and shifts no other month: 1 April
    // gives (153 * 1 + 2) / 5 + 1 - 1 = 31.
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int WeekdayOf(std::uint16_t year, std::uint16_t month, std::uint16_t day)
{
    // 1 January 1970 was a Thursday, weekday 5.
    const std::int64_t days = DaysFromCivil(year, month, day);
    // The remainder can be negative before 1970, hence the added 7: days = -5 gives -1, then 6, a
    // Saturday (7).
    const std::int64_t fromSunday = ((days + 4) % 7 + 7) % 7;
    return static_cast<int>(fromSunday) + 1;
}

ClockTime CivilFromDays(std::int64_t days)
{
    // Howard Hinnant's civil_from_days.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int doe = static_cast<int>(days - era * 146097);
    const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int mp = (5 * doy + 2) / 153;
    const int day = doy - (153 * mp + 2) / 5 + 1;
    const int month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the March-based year, so they belong to the next calendar year.
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    ClockTime time;
    time.Year = static_cast<std::uint16_t>(year);
    time.Month = static_cast<std::uint16_t>(month);
    time.Day = static_cast<std::uint16_t>(day);
    return time;
}

std::int64_t WallSeconds(const ClockTime &time)
{
    return DaysFromCivil(time.Year, time.Month, time.Day) * SecondsPerDay
        + (time.Hour * 60 + time.Minute) * 60 + time.Second;
}

ClockTime FromWallSeconds(std::int64_t seconds)
{
    std::int64_t days = seconds / SecondsPerDay;
    std::int64_t rest = seconds % SecondsPerDay;
    // One second before 1970 gives days 0 and rest -1, which becomes day -1 at 86399, or 23:59:59.
    if (rest < 0) {
        rest += SecondsPerDay;
        --days;
    }
    ClockTime time = CivilFromDays(days);
    time.Hour = static_cast<std::uint16_t>(rest / 3600);
    time.Minute = static_cast<std::uint16_t>(rest / 60 % 60);
    time.Second = static_cast<std::uint16_t>(rest % 60);
    return time;
}
