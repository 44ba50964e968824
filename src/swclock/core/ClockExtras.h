#pragma once

#include "swclock/core/SunLimit.h"
#include "swclock/core/SunTime.h"
#include "swclock/core/SunTimes.h"
#include "swclock/core/SwitchPoint.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// What a switch clock does beyond the fixed points of its "Switch.tim": sun
// points, holiday periods and a random shift. They live in a small text file
// beside it, named after it with ".json" added, so that "Switch.tim" itself
// stays as other tools and older files know it. Here: what they are, and
// whether any of them is in force on a day; ExtrasJson.h and ExtrasFile.h
// write and read them.

// Weekdays as WeekdayOf counts them: bit (weekday - 1), 1 = Sunday.
constexpr std::uint8_t AllWeekdays = 0x7f;
// Months: bit (month - 1).
constexpr std::uint16_t AllMonths = 0xfff;

// One channel on at On and off at Off, on the days of Weekdays and Months.
// A switching whose event does not happen that day is left out that day,
// unless a limit stands in for it.
struct SunPoint {
    int Channel = 0; // 0..7
    SunTime On;
    SunTime Off;
    std::uint8_t Weekdays = AllWeekdays;
    std::uint16_t Months = AllMonths;
    // Only on an end that is a sun event; Earliest never after Latest.
    SunLimit OnLimit {};
    SunLimit OffLimit {};

    bool operator==(const SunPoint &) const = default;
};

// From one date to another, both included. Yearly periods have Year 0 in
// both ends and may run across the new year (24 Dec to 6 Jan).
struct HolidayDate {
    int Year = 0;
    int Month = 1;
    int Day = 1;

    bool operator==(const HolidayDate &) const = default;
};
struct Holiday {
    HolidayDate From;
    HolidayDate To;
    bool Yearly = false;
    std::uint8_t Channels = 0; // bit per channel
    // 0: the channels stay off; 1..7: they follow that weekday's program.
    int Like = 0;

    // Whether the period includes the date of `date` (its time is ignored).
    bool Covers(const ClockTime &date) const;
    bool operator==(const Holiday &) const = default;
};

constexpr int MaxRandomMinutes = 30;
constexpr int ClockExtrasVersion = 1;
constexpr int MaxSunPoints = 1024;
constexpr int MaxHolidays = 256;

struct ClockExtras {
    std::optional<Location> Where;
    std::vector<SunPoint> Sun;
    std::vector<Holiday> Holidays;
    // Per channel: every switching moves by up to this many minutes either
    // way, 0..MaxRandomMinutes; 0 is no shift.
    std::array<int, ChannelCount> RandomMinutes {};
    // Makes the shifts of one installation its own; fixed, so that every
    // reader of the file works out the same shifts.
    std::uint64_t Seed = 0;

    // Whether anything here changes what the fixed points do.
    bool InForce() const;
    // How many channels have a random shift.
    int ShiftedChannels() const;
    bool operator==(const ClockExtras &) const = default;
};

// Whether a once-only period ends before it starts.
bool EndsBeforeStart(const Holiday &holiday);
