/*
 * Converts a switch table to and from its compact byte image, and loads and saves that image as a
 * file. Saving encodes the table and writes it in one call, while reading hands back only the
 * bytes, so a caller decodes them separately. Decoding repairs whatever it gets, so a caller that
 * must refuse damaged input has to ask SwitchTimShortcoming first. Encoder and decoder share the
 * field order of SwitchPointFields and must change together.
 */
#include "swclock/core/SwClockFile.h"

#include "core/SaveFile.h"

#include <algorithm>

namespace {
constexpr std::uint16_t MaxMonth = 12;
constexpr std::uint16_t MaxDay = 31;
// One above the last real hour, because 24 is the EveryHour wildcard and must survive clamping.
constexpr std::uint16_t MaxHour = 24;
constexpr std::uint16_t MaxMinute = 59;
constexpr std::uint16_t MaxSecond = 59;

void ClampTime(std::uint16_t &month, std::uint16_t &day, std::uint16_t &hour, std::uint16_t &minute,
    std::uint16_t &second)
{
    month = std::min(month, MaxMonth);
    day = std::min(day, MaxDay);
    hour = std::min(hour, MaxHour);
    minute = std::min(minute, MaxMinute);
    if (second > MaxSecond)
        second = 0;
}

std::uint16_t ReadWord(QByteArrayView bytes, qsizetype at)
{
    // Each byte goes through an unsigned type first: where char is signed, a low byte of 0x80 or
    // more would otherwise set all the high bits. Both bytes must exist; the caller checks that.
    return static_cast<std::uint16_t>(
        static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}
} // namespace

SwitchTable FreshTable()
{
    SwitchTable table;
    for (auto &channel : table.Channels)
        channel.assign(1, SwitchPoint {});
    return table;
}

SwitchPoint ClampPoint(SwitchPoint point)
{
    ClampTime(point.OnMonth, point.OnDay, point.OnHour, point.OnMinute, point.OnSecond);
    ClampTime(point.OffMonth, point.OffDay, point.OffHour, point.OffMinute, point.OffSecond);
    return point;
}

QByteArray EncodeSwitchTim(const SwitchTable &table)
{
    // Taken from channel 1 alone, so all channels must hold equally many points, or the offsets
    // the decoder computes no longer match.
    const int count = table.PointCount();
    QByteArray bytes;
    bytes.reserve(SwitchTimSize(count));
    bytes.append(static_cast<char>(static_cast<std::uint8_t>(count)));
    for (const auto &channel : table.Channels) {
        for (const SwitchPoint &point : channel) {
            for (auto field : SwitchPointFields) {
                const std::uint16_t value = point.*field;
                bytes.append(static_cast<char>(value & 0xFF));
                bytes.append(static_cast<char>(value >> 8));
            }
        }
    }
    return bytes;
}

SwitchTable DecodeSwitchTim(QByteArrayView bytes)
{
    const int count = bytes.isEmpty() ? 0 : static_cast<std::uint8_t>(bytes[0]);
    if (count == 0)
        return FreshTable();
    SwitchTable table;
    for (int c = 0; c < ChannelCount; ++c) {
        auto &channel = table.Channels[c];
        channel.reserve(count);
        for (int k = 0; k < count; ++k) {
            // With count 2, the first point of the second channel (c = 1, k = 0) starts at 1 + 20
            // * 2 = 41.
            const qsizetype at = PointOffset(c, k, count);
            SwitchPoint point;
            if (at + SwitchPointBytes <= bytes.size()) {
                for (int f = 0; f < SwitchPointFieldCount; ++f)
                    point.*SwitchPointFields[f] = ReadWord(bytes, at + 2 * f);
            }
            channel.push_back(ClampPoint(point));
        }
    }
    return table;
}

QString SwitchTimShortcoming(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return QStringLiteral("the file is empty");
    const int count = static_cast<std::uint8_t>(bytes[0]);
    if (count == 0)
        return QStringLiteral("the file holds no switch points");
    // One point per channel needs 1 + 8 * 20 = 161 bytes. A longer image passes.
    if (bytes.size() < SwitchTimSize(count))
        return QStringLiteral("%1 bytes, but %2 switch points per channel need %3")
            .arg(bytes.size())
            .arg(count)
            .arg(SwitchTimSize(count));
    return {};
}

LimitedRead ReadSwitchTimFile(const QString &fileName)
{
    return ReadLimited(fileName, SwitchTimMaxSize);
}

QString SaveSwitchTimFile(const QString &fileName, const SwitchTable &table)
{
    // An empty reason means success.
    const QString reason = SaveFileContents(fileName, EncodeSwitchTim(table));
    return reason.isEmpty() ? QString() : QStringLiteral("%1: %2").arg(fileName, reason);
}
