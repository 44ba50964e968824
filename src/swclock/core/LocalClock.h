#pragma once

#include "swclock/core/SwCalendar.h"

#include <chrono>
#include <cstdint>

// The local date and time to the millisecond. Microsecond (within the
// millisecond) only sharpens the sleep to the next second; comparisons ignore it.
struct LocalTime {
    ClockTime Time;
    std::uint16_t Millisecond = 0;
    std::uint16_t Microsecond = 0;
};

// Wall-clock milliseconds of a local time, counted as if every day had 86400
// seconds: the switch clock follows what the local clock shows, so a change of
// the clock (or of summer time) moves it like any other clock change.
std::int64_t WallMilliseconds(const LocalTime &time);

// Whether a is later than b, to the millisecond.
bool Later(const LocalTime &a, const LocalTime &b);

// Where the switch clock reads the local date and time; tests put their own.
class TLocalClock {
public:
    virtual ~TLocalClock() = default;
    virtual LocalTime Now() const = 0;
};

// The local date and time of an instant (seconds and nanoseconds since the
// epoch) in the system's time zone as it is now: the zone is looked up afresh
// at every call, so a change of zone during a run shows like a clock change.
LocalTime LocalTimeAt(std::int64_t epochSeconds, long nanoseconds);

// The system's local clock.
TLocalClock &SystemLocalClock();
