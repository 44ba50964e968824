/*
 * Answers questions about the extras: which dates a holiday covers, whether its ends are the wrong
 * way round, and whether anything is in force.
 */
#include "swclock/core/ClockExtras.h"

#include <algorithm>
#include <tuple>

bool Holiday::Covers(const ClockTime &date) const
{
    if (Yearly) {
        const auto day = std::make_tuple(int(date.Month), int(date.Day));
        const auto from = std::make_tuple(From.Month, From.Day);
        // From 24 Dec to 6 Jan, from is greater than to, so 2 Jan is covered through day <= to.
        const auto to = std::make_tuple(To.Month, To.Day);
        // A period across the new year covers its start's year end and its end's year start.
        return from <= to ? from <= day && day <= to : from <= day || day <= to;
    }
    const auto day = std::make_tuple(int(date.Year), int(date.Month), int(date.Day));
    return std::make_tuple(From.Year, From.Month, From.Day) <= day
        && day <= std::make_tuple(To.Year, To.Month, To.Day);
}

int ClockExtras::ShiftedChannels() const
{
    return static_cast<int>(
        std::count_if(RandomMinutes.begin(), RandomMinutes.end(), [](int minutes) { return minutes > 0; }));
}

bool ClockExtras::InForce() const
{
    // Sun points count only with a location.
    const bool sun = Where.has_value() && !Sun.empty();
    const bool holidays
        = std::any_of(Holidays.begin(), Holidays.end(), [](const Holiday &h) { return h.Channels != 0; });
    return sun || holidays || ShiftedChannels() > 0;
}

bool EndsBeforeStart(const Holiday &holiday)
{
    // Packs a date so that numbers compare like dates: 24 Dec 2025 becomes 20251224.
    const auto key = [](const HolidayDate &d) { return (d.Year * 100 + d.Month) * 100 + d.Day; };
    return !holiday.Yearly && key(holiday.To) < key(holiday.From);
}
