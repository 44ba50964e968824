#pragma once

#include "swclock/core/LocalClock.h"
#include "swclock/core/SunTimes.h"

#include <QString>
#include <QTimeZone>
#include <optional>
#include <vector>

// One sun event of a day: its name as sun points take it ("sunset") and its
// local time, HH:MM:SS, or nothing where it does not happen that day.
struct SunDayLine {
    QString Event;
    std::optional<QString> Time;
};

// The day's events in the order they come, for `zrl8 sun` and the page.
std::vector<SunDayLine> SunDayLines(const Location &where, const ClockTime &day, const QTimeZone &zone);
