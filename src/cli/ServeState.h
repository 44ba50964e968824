#pragma once

#include "swclock/core/SwCalendar.h"

#include <QString>
#include <optional>

// What the service keeps across a restart.
struct TServeState {
    // A pause of the clock: until this local time, and whether its channels are off meanwhile.
    std::optional<ClockTime> PausedUntil;
    bool PauseOff = false;
};

// The service's state file: state.json in the folder systemd gives a unit
// with StateDirectory= ($STATE_DIRECTORY), else in $XDG_STATE_HOME/zrl8,
// else in ~/.local/state/zrl8.
QString ServeStateFile();

// The state kept in file. A missing file is an empty state; so is a file
// that cannot be read or makes no sense, with the reason in warning: a lost
// pause must not keep the service from starting.
TServeState ReadServeState(const QString &file, QString &warning);

// Saves state atomically, making the folder when it is missing. Empty on
// success, else the reason.
QString SaveServeState(const QString &file, const TServeState &state);
