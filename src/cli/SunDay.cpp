#include "cli/SunDay.h"

#include "swclock/core/ClockExtras.h"
#include "swclock/core/SunDayOrder.h"

std::vector<SunDayLine> SunDayLines(const Location &where, const ClockTime &day, const QTimeZone &zone)
{
    const SunDayEvents events = SunEventSeconds(where, day, zone);
    std::vector<SunDayLine> lines;
    for (const SunTime::Kind kind : SunEventsInDayOrder) {
        const auto at = events[static_cast<std::size_t>(*SunEventOf(kind))];
        lines.push_back({ FormatSunTime({ kind, 0 }),
            at ? std::optional<QString>(FormatSunTime({ SunTime::Kind::Clock, *at })) : std::nullopt });
    }
    return lines;
}
