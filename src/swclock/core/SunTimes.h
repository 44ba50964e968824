#pragma once

#include "swclock/core/SwCalendar.h"

#include <QTimeZone>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

// Where the clock stands, in degrees: north and east positive.
struct Location {
    double Latitude = 0;
    double Longitude = 0;

    bool operator==(const Location &) const = default;
};

// Sunrise and sunset: the sun's upper edge at the horizon, with standard
// refraction (-0.833 degrees). Dawn and dusk: civil twilight (-6 degrees);
// nautical twilight at -12 degrees, astronomical at -18.
enum class SunEvent {
    Sunrise,
    Sunset,
    Dawn,
    Dusk,
    NauticalDawn,
    NauticalDusk,
    AstronomicalDawn,
    AstronomicalDusk,
};
constexpr std::size_t SunEventCount = 8;
// The name a file or a command line gives an event: "sunset", "nautical-dusk".
const char *SunEventName(SunEvent event);

// The second of the local day (0..86399, wall time of zone) at which event
// happens on the local date of `date` (its time of day is ignored); nothing
// where it does not happen on that date (polar day or night). A day has at
// most one of each: where the sun crosses twice in one local day, the first
// rising and the last setting count.
std::optional<int> SunEventSecond(
    SunEvent event, const Location &where, const ClockTime &date, const QTimeZone &zone);

// All of a day at once, indexed by SunEvent: they share the sun's path.
struct SunDayEvents : std::array<std::optional<int>, SunEventCount> {
    // Bit (event) of an event that does not happen that day where it would
    // come after the day: the sun stays below its horizon all day for a
    // rising, above it for a setting. Clear, it came before the day.
    std::uint8_t Later = 0;
};
SunDayEvents SunEventSeconds(const Location &where, const ClockTime &date, const QTimeZone &zone);
