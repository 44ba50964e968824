#pragma once

// A switch clock's schedule as its files give it: the points of its
// "Switch.tim" and the extras beside it, loaded together.

#include "swclock/core/ClockExtras.h"
#include "swclock/core/SwitchPoint.h"

#include <QString>
#include <optional>

// The extras are empty when their file is missing.
struct ClockFiles {
    SwitchTable Table;
    ClockExtras Extras;
};
// Both, or nothing with the reason in error (naming the file that failed).
std::optional<ClockFiles> LoadClockFiles(const QString &fileName, QString *error);
// "3 sun points, 1 holiday, random on 2 channels": what the extras add, for
// a log line; empty when they add nothing.
QString ExtrasSummary(const ClockExtras &extras);
