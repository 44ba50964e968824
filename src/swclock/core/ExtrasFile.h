#pragma once

#include "swclock/core/ClockExtras.h"

#include <QString>
#include <optional>

// The extras file beside a "Switch.tim": its name, reading it with the
// guards of every other reader, and saving it atomically.

constexpr qsizetype ClockExtrasMaxSize = qsizetype { 256 } * 1024;

// "Switch.tim" -> "Switch.tim.json".
QString ExtrasFileFor(const QString &switchTimFile);

// The one reader of extras files, with the guards of every other reader
// (regular files only, at most ClockExtrasMaxSize). A missing file is no
// extras and no error; anything else that cannot be read or decoded sets
// *error to "FILE: reason".
std::optional<ClockExtras> ReadClockExtrasFile(const QString &fileName, QString *error);
// Saves atomically; empty on success, else "FILE: reason".
QString SaveClockExtrasFile(const QString &fileName, const ClockExtras &extras);
