#pragma once

#include "swclock/core/ClockExtras.h"
#include "swclock/core/SwCalendar.h"
#include "swclock/core/SwitchPoint.h"

#include <QTimeZone>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

// One switching of a channel in its local day.
struct PlannedSwitch {
    std::int32_t Second = 0; // of the local day, wall time: 0..86399
    bool On = false;

    bool operator==(const PlannedSwitch &) const = default;
};

// What each channel does in one local day: its switchings in time order, at
// most one a second (the net result of everything that second switches).
struct DayPlan {
    std::array<std::vector<PlannedSwitch>, ChannelCount> Channels;
};

// What working through every second from `from` up to (not including) `to`
// makes of a pattern: a channel with a switching in between is as the latest
// leaves it, the others keep their state. Switched holds the channels that
// had one.
struct TStateAcross {
    std::uint8_t Pattern = 0;
    std::uint8_t Switched = 0;
};

// How far back the state at the start of a run looks for a second that
// switches: a year, long enough for a point of one month and one weekday.
constexpr int LookBackDays = 366;

// The one rule of the switch clock: the fixed points of a table and the
// extras beside it, worked out day by day. The runner, the state at the
// start, the jumps and every look ahead ask it, so that they cannot differ.
// Looking fills its caches: one thread at a time.
class Schedule {
public:
    // table and extras must outlive the schedule. zone turns the sun's times
    // into local wall time.
    explicit Schedule(const SwitchTable &table, const ClockExtras &extras = NoExtras(),
        QTimeZone zone = QTimeZone::systemTimeZone());

    // Forgets the days worked out so far when table or extras changed since:
    // an edit between two seconds applies from the next one on.
    void Refresh() const;

    // The plan of a day counted as DaysFromCivil counts. The reference holds
    // until the next call that works out another day.
    const DayPlan &Day(std::int64_t day) const;

    // What one second does to pattern; Scheduled holds the channels with a
    // switching in it, also one that leaves the channel as it was.
    struct SecondResult {
        std::uint8_t Pattern = 0;
        std::uint8_t Scheduled = 0;
    };
    SecondResult SwitchSecond(std::uint8_t pattern, const ClockTime &second) const;

    TStateAcross StateAcross(std::uint8_t pattern, const ClockTime &from, const ClockTime &to) const;
    // The state the schedule gives just before second, looking back up to
    // a year; off for a channel without a switching in that time.
    std::uint8_t StateBefore(const ClockTime &second) const;

    const QTimeZone &Zone() const { return zone_; }
    const SwitchTable &Table() const { return table_; }
    const ClockExtras &Extras() const { return extras_; }

    static const ClockExtras &NoExtras();

private:
    // One on- or off-test of a point; -1 for a wildcard field.
    struct TimeTest {
        int Month = -1;
        int Weekday = -1;
        int Hour = -1;
        int TimeOfHour = 0;
    };
    struct PointTests {
        std::optional<TimeTest> On;
        std::optional<TimeTest> Off;
    };
    using SunDay = SunDayEvents;
    struct CachedDay {
        DayPlan Plan;
        std::uint64_t Used = 0;
    };

    void Rebuild() const;
    // Per channel: -1 without a holiday that day, else its Like.
    std::array<int, ChannelCount> HolidayLike(std::int64_t day) const;
    const SunDay &SunEvents(std::int64_t day) const;
    // Whether sun point number `point` switches on and off within one day,
    // rather than on in the evening and off the next morning.
    bool SameDayPoint(std::size_t point, int year) const;
    std::vector<PlannedSwitch> BuildChannel(int channel, std::int64_t day) const;
    void Shift(int channel, std::int64_t day, std::vector<PlannedSwitch> &list) const;

    const SwitchTable &table_;
    const ClockExtras &extras_;
    QTimeZone zone_;
    // What the worked-out days were made from.
    mutable SwitchTable tableSeen_;
    mutable ClockExtras extrasSeen_;
    mutable std::array<std::vector<PointTests>, ChannelCount> tests_;
    // The channels that have anything that can switch them.
    mutable std::uint8_t switchable_ = 0;
    mutable std::map<std::int64_t, CachedDay> days_;
    mutable std::uint64_t uses_ = 0;
    mutable std::map<std::int64_t, SunDay> sun_;
    mutable std::map<int, std::vector<bool>> sameDay_;
};
