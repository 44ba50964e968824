#pragma once

#include "swclock/core/Schedule.h"
#include "swclock/core/SwCalendar.h"
#include "swclock/core/SwitchPoint.h"

#include <QTimeZone>
#include <cstdint>
#include <functional>
#include <vector>

// What the switch clock will do, worked out ahead from its schedule (or the
// fixed points of a table alone): the same rule as the runner, over the
// local clock's wall seconds, so that wildcards, the order of on and off within a second and
// the clock changes of summer time come out as the runner makes them.

// One change of a channel's state, at the local time the runner writes it.
struct Switching {
    ClockTime Time;
    int Channel = 0; // 0..7
    bool On = false;

    bool operator==(const Switching &) const = default;
};

// A time a channel is on, from Start up to (not including) End, local wall time.
struct OnInterval {
    int Channel = 0;
    ClockTime Start;
    ClockTime End;

    bool operator==(const OnInterval &) const = default;
};

// Wall seconds [Start, End) that the local clock skips when it springs
// forward. The runner works through them once the clock shows End and writes
// their net result together with End's own switchings.
struct ClockGap {
    std::int64_t Start = 0;
    std::int64_t End = 0;
};

// The gaps of zone between two wall seconds (WallSeconds counting).
std::vector<ClockGap> ClockGaps(const QTimeZone &zone, std::int64_t fromWall, std::int64_t untilWall);

// Calls found for every switching in [from, from + seconds) of wall time, in
// the order the runner makes them (by time, then by channel), starting with
// the state the schedule gives for the seconds before from, as the runner's
// start does. Stops early when found returns false. The gaps are those of
// the schedule's zone.
void ForEachSwitching(const Schedule &schedule, const ClockTime &from, std::int64_t seconds,
    const std::function<bool(const Switching &)> &found);
void ForEachSwitching(const SwitchTable &table, const ClockTime &from, std::int64_t seconds,
    const QTimeZone &zone, const std::function<bool(const Switching &)> &found);

// The next count switchings from from on, looking at most a year ahead.
std::vector<Switching> NextSwitchings(const Schedule &schedule, const ClockTime &from, int count);
std::vector<Switching> NextSwitchings(
    const SwitchTable &table, const ClockTime &from, int count, const QTimeZone &zone);

// The times each channel is on in days from the start of from's day, cut at
// both ends of the span; ordered by channel, then by start.
std::vector<OnInterval> OnIntervals(const Schedule &schedule, const ClockTime &from, int days);
std::vector<OnInterval> OnIntervals(
    const SwitchTable &table, const ClockTime &from, int days, const QTimeZone &zone);

// "YYYY-MM-DD HH:MM:SS".
QString FormatClockTime(const ClockTime &time);
// The same form back (also "YYYY-MM-DD" alone, for midnight); false when it
// is no valid date and time.
bool ParseClockTime(const QString &text, ClockTime &time);
