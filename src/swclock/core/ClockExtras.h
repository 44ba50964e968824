#pragma once

#include "swclock/core/SunTimes.h"
#include "swclock/core/SwitchPoint.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// What a switch clock does beyond the fixed points of its "Switch.tim": sun
// points, holiday periods and a random shift. They live in a small text file
// beside it, named after it with ".json" added, so that "Switch.tim" itself
// stays as other tools and older files know it.

// A time of a sun point's day: a clock time, or a sun event with an offset.
struct SunTime {
    enum class Kind {
        Clock,
        Sunrise,
        Sunset,
        Dawn,
        Dusk,
        NauticalDawn,
        NauticalDusk,
        AstronomicalDawn,
        AstronomicalDusk,
    };
    Kind What = Kind::Clock;
    // Clock: the second of the day, 0..86399. Else the offset from the
    // event in seconds, -MaxSunOffset..MaxSunOffset.
    int Seconds = 0;

    bool operator==(const SunTime &) const = default;
};
constexpr int MaxSunOffset = 12 * 3600;
// The event a kind of sun time names; nothing for a clock time.
std::optional<SunEvent> SunEventOf(SunTime::Kind kind);

// Weekdays as WeekdayOf counts them: bit (weekday - 1), 1 = Sunday.
constexpr std::uint8_t AllWeekdays = 0x7f;
// Months: bit (month - 1).
constexpr std::uint16_t AllMonths = 0xfff;

// Bounds on the clock time a sun event gives, seconds of the day 0..86399
// ("sunset, but not before 17:00"). Where the event does not happen that
// day, the bound on the side the sun stays on stands in for it: in the
// polar night sunset has long passed and sunrise never comes.
struct SunLimit {
    std::optional<int> Earliest;
    std::optional<int> Latest;

    bool operator==(const SunLimit &) const = default;
};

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
constexpr qsizetype ClockExtrasMaxSize = 256 * 1024;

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

// "Switch.tim" -> "Switch.tim.json".
QString ExtrasFileFor(const QString &switchTimFile);

// The file image, human-readable and stable in its order.
QByteArray EncodeClockExtras(const ClockExtras &extras);
// The extras of an image, or why it holds none (then *why says so, without
// the file name).
std::optional<ClockExtras> DecodeClockExtras(QByteArrayView bytes, QString *why);

// The one reader of extras files, with the guards of every other reader
// (regular files only, at most ClockExtrasMaxSize). A missing file is no
// extras and no error; anything else that cannot be read or decoded sets
// *error to "FILE: reason".
std::optional<ClockExtras> ReadClockExtrasFile(const QString &fileName, QString *error);
// Saves atomically; empty on success, else "FILE: reason".
QString SaveClockExtrasFile(const QString &fileName, const ClockExtras &extras);

// The texts of the file and of the command line, each read strictly: nothing
// when the text is not one of them.
//
// Why a limit cannot go with its end (on a clock time, or earliest after
// latest); empty when it can. name is "on" or "off".
QString SunLimitProblem(const SunTime &end, const SunLimit &limit, const char *name);
// The second of the day a limited event gives: the event's second (possibly
// outside the day for a large offset) held within the limit, or the limit
// that stands in for an event that does not happen (later: it would come
// after the day). Nothing where neither is there.
std::optional<std::int64_t> LimitedEventSecond(
    std::optional<int> event, int offset, bool later, const SunLimit &limit);

// "sunset-15m", "dawn+1h30m", "sunrise-45s", "dusk", "nautical-dusk",
// "astronomical-dawn+10m", or a clock time "23:00:00" / "23:00".
std::optional<SunTime> ParseSunTime(QStringView text);
QString FormatSunTime(const SunTime &time);
// "mon-fri", "sat,sun", "mon,wed-fri"; a range may run across the week's end
// ("fri-mon"). Never empty.
std::optional<std::uint8_t> ParseWeekdays(QStringView text);
QString FormatWeekdays(std::uint8_t weekdays);
// "1-3,10-12", "11-2". Never empty.
std::optional<std::uint16_t> ParseMonths(QStringView text);
QString FormatMonths(std::uint16_t months);
// "mon" .. "sun" as WeekdayOf counts them (1 = Sunday), and back.
std::optional<int> ParseWeekdayName(QStringView text);
QString WeekdayName(int weekday);
// "YYYY-MM-DD", or "MM-DD" for a yearly period (29 February included). The
// date must exist.
std::optional<HolidayDate> ParseHolidayDate(QStringView text, bool yearly);
QString FormatHolidayDate(const HolidayDate &date);
// Whether a once-only period ends before it starts.
bool EndsBeforeStart(const Holiday &holiday);
