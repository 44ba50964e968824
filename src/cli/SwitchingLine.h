#pragma once

// The line logged for a switching: local date and time to the millisecond,
// the pattern in hex, and the channels that went on and off since before.

#include <QString>
#include <cstdint>

// what, when not empty, comes after the time ("step 3").
QString SwitchingLine(const QString &when, const QString &what, std::uint8_t before, std::uint8_t after);
