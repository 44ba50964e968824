#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// A local date and time broken down into its fields, as the switch clock
// steps through it one second at a time.
struct ClockTime {
    std::uint16_t Year = 0;
    std::uint16_t Month = 1;
    std::uint16_t Day = 1;
    std::uint16_t Hour = 0;
    std::uint16_t Minute = 0;
    std::uint16_t Second = 0;

    auto operator<=>(const ClockTime &) const = default;
};

constexpr std::int64_t SecondsPerDay = 86'400;

constexpr bool LeapYear(std::uint16_t year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// Month 1..12. Year 0 counts as a leap year, so a date that recurs every
// year may be 29 February.
constexpr int DaysInMonth(int year, int month)
{
    constexpr std::array<std::uint8_t, 12> lengths { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    if (month == 2 && LeapYear(static_cast<std::uint16_t>(year)))
        return 29;
    return lengths[static_cast<std::size_t>(month - 1)];
}

void IncDay(ClockTime &time);
void IncHour(ClockTime &time);
void IncMinute(ClockTime &time);
void IncSecond(ClockTime &time);

// The day of the week of a valid date: 1 = Sunday, 2 = Monday .. 7 = Saturday.
int WeekdayOf(std::uint16_t year, std::uint16_t month, std::uint16_t day);

// Days since 1 January 1970 of a valid date (negative before it).
std::int64_t DaysFromCivil(int year, int month, int day);

// The date (time of day 00:00:00) of a day counted as DaysFromCivil counts.
ClockTime CivilFromDays(std::int64_t days);

// The second of a valid time counted from 1 January 1970 00:00:00 on a
// calendar whose days all have 86400 seconds, as the switch clock counts;
// and back.
std::int64_t WallSeconds(const ClockTime &time);
ClockTime FromWallSeconds(std::int64_t seconds);
