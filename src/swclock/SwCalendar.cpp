/*
 * Steps a clock time forward in place and converts dates to day numbers and weekdays. A carry runs
 * upwards from IncSecond through minute and hour to IncDay, which handles month and year ends.
 */
#include "swclock/SwCalendar.h"

namespace {
constexpr std::uint16_t February = 2;
constexpr std::uint16_t December = 12;
} // namespace

void IncDay(ClockTime &time)
{
    ++time.Day;
    // Month must be 1 to 12, since it indexes the table.
    if (time.Day <= MonthLengths[time.Month - 1])
        return;
    if (time.Month == February) {
        if (time.Day > 28 + (LeapYear(time.Year) ? 1 : 0)) {
            time.Day = 1;
            time.Month = 3;
        }
        return;
    }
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
    // Taking off 399 first makes the division round down for negative years.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int yoe = static_cast<int>(year - era * 400);
    // Days are counted from 1 March, which puts the leap day last: 1 January gives 306.
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int WeekdayOf(std::uint16_t year, std::uint16_t month, std::uint16_t day)
{
    // 1 January 1970 was a Thursday, weekday 5.
    const std::int64_t days = DaysFromCivil(year, month, day);
    // The second modulo keeps days before 1970 in range: -5 gives 6, hence weekday 7, Saturday.
    const std::int64_t fromSunday = ((days + 4) % 7 + 7) % 7;
    return static_cast<int>(fromSunday) + 1;
}
