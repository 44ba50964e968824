#pragma once

#include <array>
#include <cstdint>
#include <vector>

constexpr int ChannelCount = 8;
constexpr int MaxPointCount = 255;

// The wildcards of a point's fields.
constexpr std::uint16_t EveryMonth = 0;
constexpr std::uint16_t EveryDay = 0;
constexpr std::uint16_t EveryHour = 24;

// One switch point of a channel: an on-time and an off-time. Month, day and
// hour may each be a wildcard (above); day is a weekday (1 = Sunday .. 7 = Saturday).
struct SwitchPoint {
    std::uint16_t OnMonth = 0;
    std::uint16_t OnDay = 0;
    std::uint16_t OnHour = 0;
    std::uint16_t OnMinute = 0;
    std::uint16_t OnSecond = 0;
    std::uint16_t OffMonth = 0;
    std::uint16_t OffDay = 0;
    std::uint16_t OffHour = 0;
    std::uint16_t OffMinute = 0;
    std::uint16_t OffSecond = 0;

    bool operator==(const SwitchPoint &) const = default;
};

constexpr int SwitchPointFieldCount = 10;

// The fields in their stored order, so that the codec, the line text and the
// field edits walk them the same way.
constexpr std::array<std::uint16_t SwitchPoint::*, SwitchPointFieldCount> SwitchPointFields {
    &SwitchPoint::OnMonth, &SwitchPoint::OnDay, &SwitchPoint::OnHour, &SwitchPoint::OnMinute,
    &SwitchPoint::OnSecond, &SwitchPoint::OffMonth, &SwitchPoint::OffDay, &SwitchPoint::OffHour,
    &SwitchPoint::OffMinute, &SwitchPoint::OffSecond
};

// An empty point switches nothing; the table creates only empty points itself.
constexpr bool IsEmpty(const SwitchPoint &point)
{
    return point == SwitchPoint {};
}

// Eight channels, each with the same number of points; point k of every
// channel is addressed by the same index.
struct SwitchTable {
    std::array<std::vector<SwitchPoint>, ChannelCount> Channels;

    int PointCount() const { return static_cast<int>(Channels[0].size()); }
    bool operator==(const SwitchTable &) const = default;
};

// One empty point per channel.
SwitchTable FreshTable();
