#pragma once

#include "swclock/core/ClockExtras.h"

// The sun's events in the order they come in a day, so that a listing or a
// choice of them reads as the day goes.
inline constexpr SunTime::Kind SunEventsInDayOrder[] = {
    SunTime::Kind::AstronomicalDawn,
    SunTime::Kind::NauticalDawn,
    SunTime::Kind::Dawn,
    SunTime::Kind::Sunrise,
    SunTime::Kind::Sunset,
    SunTime::Kind::Dusk,
    SunTime::Kind::NauticalDusk,
    SunTime::Kind::AstronomicalDusk,
};
