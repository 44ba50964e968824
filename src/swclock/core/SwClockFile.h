#pragma once

#include "core/ReadLimited.h"
#include "swclock/core/SwitchPoint.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstddef>

// The schedule the window and the verbs use when none is named: "Switch.tim"
// in the working directory.
inline QString DefaultScheduleFile()
{
    return QStringLiteral("Switch.tim");
}

// "Switch.tim": one count byte N, then the N points of channel 1, then those
// of channel 2 and so on, each point ten unsigned 16-bit little-endian values.
constexpr int SwitchPointBytes = 2 * SwitchPointFieldCount;
constexpr int ChannelBytes(int pointCount)
{
    return SwitchPointBytes * pointCount;
}
constexpr int SwitchTimSize(int pointCount)
{
    return 1 + ChannelCount * ChannelBytes(pointCount);
}
// Bytes after the points the count calls for are never read.
constexpr int SwitchTimMaxSize = SwitchTimSize(MaxPointCount);
constexpr int PointOffset(int channel, int index, int pointCount)
{
    return 1 + SwitchPointBytes * (channel * pointCount + index);
}

// Brings a loaded point into the range the editor shows. A second beyond 59
// becomes 0, not 59; days up to 31 pass although no weekday has them.
SwitchPoint ClampPoint(SwitchPoint point);

// The file image of a table of 1 to 255 points per channel.
QByteArray EncodeSwitchTim(const SwitchTable &table);

// Reads a file image; never fails. Every point is clamped. A point whose 20
// bytes are not all in the image is empty, and an image without points (empty,
// or a count of 0) gives a fresh table, so the result always has 1..255 points.
SwitchTable DecodeSwitchTim(QByteArrayView bytes);

// Why an image is no schedule to run: empty, a count of 0, or cut short
// before its last point. Empty when the image holds a whole table. The
// window opens such images all the same (DecodeSwitchTim); a service must
// not run an empty schedule because its file went missing or was cut.
QString SwitchTimShortcoming(QByteArrayView bytes);

// The one reader of "Switch.tim" files, for the window and the verbs: the
// first SwitchTimMaxSize bytes of a regular file, or why there are none.
LimitedRead ReadSwitchTimFile(const QString &fileName);

// The one writer of "Switch.tim" files, for the window and the verbs: the
// table's image, saved so that a failed save leaves the old file as it was.
// Empty on success, else "FILE: reason".
QString SaveSwitchTimFile(const QString &fileName, const SwitchTable &table);
