#pragma once

#include "swclock/core/SunTimes.h"

// The sun's events in the order they come in a day, so that a listing or a
// choice of them reads as the day goes.
inline constexpr SunEvent SunEventsInDayOrder[] = {
    SunEvent::AstronomicalDawn,
    SunEvent::NauticalDawn,
    SunEvent::Dawn,
    SunEvent::Sunrise,
    SunEvent::Sunset,
    SunEvent::Dusk,
    SunEvent::NauticalDusk,
    SunEvent::AstronomicalDusk,
};
