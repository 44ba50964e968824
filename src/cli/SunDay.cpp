#include "cli/SunDay.h"

#include "swclock/core/ClockExtras.h"

namespace {
// In the order they come in a day, so that a listing reads as the day goes.
constexpr SunTime::Kind DayOrder[] = {
    SunTime::Kind::AstronomicalDawn,
    SunTime::Kind::NauticalDawn,
    SunTime::Kind::Dawn,
    SunTime::Kind::Sunrise,
    SunTime::Kind::Sunset,
    SunTime::Kind::Dusk,
    SunTime::Kind::NauticalDusk,
    SunTime::Kind::AstronomicalDusk,
};
} // namespace

std::vector<SunDayLine> SunDayLines(const Location &where, const ClockTime &day, const QTimeZone &zone)
{
    const SunDayEvents events = SunEventSeconds(where, day, zone);
    std::vector<SunDayLine> lines;
    for (const SunTime::Kind kind : DayOrder) {
        const auto at = events[static_cast<std::size_t>(*SunEventOf(kind))];
        lines.push_back({ FormatSunTime({ kind, 0 }),
            at ? std::optional<QString>(FormatSunTime({ SunTime::Kind::Clock, *at })) : std::nullopt });
    }
    return lines;
}
