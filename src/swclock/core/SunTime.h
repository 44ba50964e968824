#pragma once

#include "swclock/core/SunTimes.h"

#include <QString>
#include <QStringView>
#include <optional>

// A time of a sun point's day: a clock time, or a sun event with an offset,
// and the text it is written as.
struct SunTime {
    // Nothing for a clock time.
    std::optional<SunEvent> Event;
    // A clock time: the second of the day, 0..86399. An event: the offset
    // from it in seconds, -MaxSunOffset..MaxSunOffset.
    int Seconds = 0;

    static constexpr SunTime Clock(int second) { return { std::nullopt, second }; }
    bool operator==(const SunTime &) const = default;
};
constexpr int MaxSunOffset = 12 * 3600;

// "sunset-15m", "dawn+1h30m", "sunrise-45s", "dusk", "nautical-dusk",
// "astronomical-dawn+10m", or a clock time "23:00:00" / "23:00". Nothing
// when the text is none of them.
std::optional<SunTime> ParseSunTime(QStringView text);
QString FormatSunTime(const SunTime &time);
