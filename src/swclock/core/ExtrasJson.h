#pragma once

#include "swclock/core/ClockExtras.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

// The extras file's image: written in a fixed order, read back strictly.

// The file image, human-readable and stable in its order.
QByteArray EncodeClockExtras(const ClockExtras &extras);
// The extras of an image, or why it holds none (then *why says so, without
// the file name).
std::optional<ClockExtras> DecodeClockExtras(QByteArrayView bytes, QString *why);
