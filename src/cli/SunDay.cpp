/*
 * Pairs each sun event's name with its formatted local time, walking SunEventsInDayOrder and using
 * the event's value as index into the computed times.
 */
#include "cli/SunDay.h"

#include "swclock/core/SunDayOrder.h"
#include "swclock/core/SunTime.h"

std::vector<SunDayLine> SunDayLines(const Location &where, const ClockTime &day, const QTimeZone &zone)
{
    const SunDayEvents events = SunEventSeconds(where, day, zone);
    std::vector<SunDayLine> lines;
    for (const SunEvent event : SunEventsInDayOrder) {
        const auto at = events[static_cast<std::size_t>(event)];
        lines.push_back({ QLatin1String(SunEventName(event)),
            at ? std::optional<QString>(FormatSunTime(SunTime::Clock(*at))) : std::nullopt });
    }
    return lines;
}
