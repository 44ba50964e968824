#pragma once

#include "cli/http/WebOptions.h"
#include "cli/mqtt/MqttOptions.h"
#include "core/port/PortChoice.h"
#include "swclock/core/SwClockFile.h"

#include <QString>

// What `zrl8 serve` and `zrl8 clock … --mqtt` were asked to do.
struct TServeOptions {
    TMqttOptions Mqtt;
    QString PasswordFile;
    bool Clock = false;
    QString ClockFile = DefaultScheduleFile();
    // With the clock: all relays off when the service stops, as `zrl8 clock --off-at-exit`.
    bool OffAtExit = false;
    // --port, --driver and --active-low; what is unset the environment and
    // the settings decide.
    PortChoice Port;
    // --http and its options; without it --mqtt is required.
    THttpOptions Http;
};
