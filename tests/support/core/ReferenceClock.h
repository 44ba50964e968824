#pragma once

// The switch clock's rule written the plain way, second by second and point by
// point, as a reference for the tests that check Schedule against it. The
// program itself goes through Schedule alone.

#include "swclock/core/SwCalendar.h"
#include "swclock/core/SwitchPoint.h"

#include <cstdint>
#include <functional>

namespace Reference {

// The on-time counts its month, day and hour wildcards only when the off-time
// carries the same wildcard, so a point like "on 08:00 every hour, off at 17:00"
// never switches on.
bool OnTimeMatches(const SwitchPoint &point, const ClockTime &time, int weekday);
bool OffTimeMatches(const SwitchPoint &point, const ClockTime &time, int weekday);

// Works one second through the table: channel by channel, point by point, the
// on-test and then (for a channel that is on) the off-test, each on the state
// the earlier points left. Calls switched with the new pattern at every
// switching, also when an on-time finds its channel on already.
std::uint8_t SwitchSecond(const SwitchTable &table, std::uint8_t pattern, const ClockTime &time, int weekday,
    const std::function<void(std::uint8_t)> &switched);

// The channels that some point of table switches on or off in this second,
// also where the switching leaves the channel as it was (an off-time of a
// channel that is off).
std::uint8_t ScheduledChannels(const SwitchTable &table, const ClockTime &time, int weekday);

} // namespace Reference
