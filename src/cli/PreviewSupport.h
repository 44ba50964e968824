#pragma once

#include "swclock/core/LocalClock.h"

#include <QTimeZone>

// The local clock and zone the verbs that look ahead at a schedule reckon
// with: those the switch clock's runner follows (TZ, else the system's).
inline QTimeZone PreviewZone()
{
    return QTimeZone::systemTimeZone();
}

inline ClockTime PreviewNow()
{
    return SystemLocalClock().Now().Time;
}
