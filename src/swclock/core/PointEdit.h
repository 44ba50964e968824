#pragma once

#include "swclock/core/SwitchPoint.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <vector>

// The switch points in words, for `zrl8 points` and the web API alike, so
// that both read and print them the same way and a printed time can be typed
// back. Channels and indices are 1-based here, the window's indices.

// One end of a point: "[MONTH] [DAY] HH:MM:SS" with MONTH jan..dec, DAY
// mon..sun and HH 00..23, each of them "*" for every one; month and day may
// be left out. "HH:MM" is HH:MM:00.
struct PointTime {
    std::uint16_t Month = EveryMonth;
    std::uint16_t Day = EveryDay;
    std::uint16_t Hour = 0;
    std::uint16_t Minute = 0;
    std::uint16_t Second = 0;

    bool operator==(const PointTime &) const = default;
};
std::optional<PointTime> ParsePointTime(QStringView text);
QString FormatPointTime(const PointTime &time);

PointTime OnTimeOf(const SwitchPoint &point);
PointTime OffTimeOf(const SwitchPoint &point);

// The non-empty points, channel by channel, each channel's in index order.
struct PointLine {
    int Channel = 0;
    int Index = 0;
    QString On;
    QString Off;
};
std::vector<PointLine> DescribePoints(const SwitchTable &table);
// The listing as the verb prints it; "no points" when there are none.
QString ShowPoints(const SwitchTable &table);

// The outcome of a change: the table after it, or what stood in its way. A
// problem is in the words themselves; a refusal comes from what the table
// holds (no room left). Both empty: Table holds the change.
struct PointChange {
    SwitchTable Table;
    QString Problem;
    QString Refusal;
};
// Applies "add CH --on WHEN --off WHEN", "set CH N --on WHEN --off WHEN" or
// "clear CH N" to table. An index left with eight empty points goes, unless
// it is the only one.
PointChange ChangePoints(const QStringList &words, const SwitchTable &table);
