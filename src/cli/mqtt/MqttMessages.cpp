/*
 * Turns MQTT traffic into values and back without touching the network or the relays. ParseCommand
 * checks the topic first, then the payload, and hands the outcome back as one TRemoteCommand whose
 * What the caller must look at before the other fields. The two discovery functions build the
 * topics that ParseCommand later reads, so the channel numbering and the "/set" ending must change
 * on both sides together. Nothing is kept between calls.
 */
#include "cli/mqtt/MqttMessages.h"

#include "output/core/PatternText.h"
#include "swclock/core/ChannelNames.h"
#include "zrl8_version.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// Longer payloads are junk for every command topic; they are never parsed.
constexpr qsizetype LongestCommand = 16;
// Counts payload bytes, not characters written: an escaped byte takes four characters, so 32 bytes
// can become 128 between the quotes.
constexpr qsizetype LongestLoggedPayload = 32;

// Narrows the view instead of copying, so the result points into the caller's buffer and lives no
// longer than it does. A payload of nothing but blanks ends up empty.
QByteArrayView Trimmed(QByteArrayView bytes)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!bytes.isEmpty() && blank(bytes.front()))
        bytes = bytes.sliced(1);
    while (!bytes.isEmpty() && blank(bytes.back()))
        bytes.chop(1);
    return bytes;
}

} // namespace

TRemoteCommand ParseCommand(QByteArrayView subtopic, QByteArrayView payload)
{
    TRemoteCommand command;
    // The length is checked before trimming, so "ON" followed by 15 blanks is already too long. An
    // overlong payload is treated as an empty one, which on a channel topic ends as BadPayload.
    const QByteArrayView text = Trimmed(payload.size() > LongestCommand ? QByteArrayView() : payload);
    if (subtopic == QByteArrayView("pattern/set")) {
        const auto value = ParsePattern(text);
        command.What = value ? TRemoteCommand::Pattern : TRemoteCommand::BadPayload;
        command.Value = value.value_or(0);
        return command;
    }
    // What is still UnknownTopic here, and the early returns below rely on that default. The exact
    // length is compared first, so that prefix and suffix cannot overlap and the digit's position
    // exists: "channel/3/set" is 8 + 1 + 4 = 13 bytes, with the digit at index 8.
    const QByteArrayView prefix("channel/");
    const QByteArrayView suffix("/set");
    // One digit 1..8 between the two: "channel/01/set" is not a channel.
    if (subtopic.size() != prefix.size() + 1 + suffix.size() || !subtopic.startsWith(prefix)
        || !subtopic.endsWith(suffix))
        return command;
    const char digit = subtopic[prefix.size()];
    if (digit < '1' || digit > '0' + ChannelCount)
        return command;
    // Topics count from 1 and indexes from 0: "channel/3/set" gives 2. How many relays the board
    // really has is not known here, so that check is left to the caller.
    command.ChannelIndex = digit - '1';
    // Compared with the whole text, so AUTO takes no number: "AUTO 5" falls through to the ON/OFF
    // test and becomes BadPayload.
    if (text.compare(QByteArrayView("AUTO"), Qt::CaseInsensitive) == 0) {
        command.What = TRemoteCommand::Release;
        return command;
    }
    // "ON 600": one blank, then whole seconds without sign or leading zero.
    const qsizetype blank = text.indexOf(' ');
    // Trimming has removed outer blanks, so a blank found here has text on both sides. A tab does
    // not separate: "ON\t600" stays one word and matches neither state.
    const QByteArrayView state = blank < 0 ? text : text.first(blank);
    const bool on = state.compare(QByteArrayView("ON"), Qt::CaseInsensitive) == 0;
    const bool off = state.compare(QByteArrayView("OFF"), Qt::CaseInsensitive) == 0;
    command.What = on || off ? TRemoteCommand::Channel : TRemoteCommand::BadPayload;
    command.On = on;
    // Without a number Seconds keeps its 0, which means no timed end. With "ON  600" the second
    // blank becomes part of the digits and the command is refused.
    if (blank >= 0) {
        const QByteArrayView digits = text.sliced(blank + 1);
        // Seven digits at most: enough to see a number above the week without overflow.
        bool number = !digits.isEmpty() && digits.size() <= 7 && digits.front() != '0';
        int seconds = 0;
        for (const char c : digits) {
            number = number && c >= '0' && c <= '9';
            seconds = seconds * 10 + (c - '0');
        }
        if (!number || seconds < 1 || seconds > MostHoldSeconds)
            command.What = TRemoteCommand::BadPayload;
        command.Seconds = seconds;
    }
    return command;
}

QString PayloadForLog(QByteArrayView payload)
{
    QString text;
    for (const char c : payload.first(std::min(payload.size(), LongestLoggedPayload))) {
        // A plain char may be signed; without the cast, bytes from 0x80 up would be negative and
        // escape wrongly. Quote and backslash are escaped too, so a payload cannot seem to end the
        // quoted text early: a line feed shows as \x0a, a quote as \x22.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && byte != '"' && byte != '\\')
            text += QLatin1Char(c);
        else
            text += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
    }
    text = QLatin1Char('"') + text + QLatin1Char('"');
    if (payload.size() > LongestLoggedPayload)
        text += QStringLiteral("... (%1 bytes)").arg(payload.size());
    return text;
}

QByteArray SwitchDiscoveryTopic(const TMqttOptions &options, int channelIndex)
{
    // The name must already fit a topic level: a slash in it would add a level, and a percent sign
    // could be taken for a placeholder by the next arg(). Name "lab" and index 2 give
    // homeassistant/switch/zrl8_lab/channel_3/config.
    return QStringLiteral("homeassistant/switch/zrl8_%1/channel_%2/config")
        .arg(options.Name)
        .arg(channelIndex + 1)
        .toUtf8();
}

QByteArray SwitchDiscoveryPayload(const TMqttOptions &options, int channelIndex)
{
    const QString base = QStringLiteral("zrl8/%1/").arg(options.Name);
    // The state topic is this one itself and the command topic adds "/set", for example
    // zrl8/lab/channel/3/set for index 2.
    const QString channel = base + QStringLiteral("channel/%1").arg(channelIndex + 1);
    // The identifiers are the same for each channel of a board, which makes Home Assistant group
    // the switches under one device.
    const QJsonObject device {
        { QStringLiteral("identifiers"), QJsonArray { QStringLiteral("zrl8_") + options.Name } },
        { QStringLiteral("name"), QStringLiteral("ZRL 8 ") + options.Name },
        { QStringLiteral("model"), QStringLiteral("ZRL 8 relay board") },
        { QStringLiteral("manufacturer"), QStringLiteral("Varnik Electronic") },
        { QStringLiteral("sw_version"), QStringLiteral(ZRL8_VERSION) },
    };
    const QJsonObject config {
        { QStringLiteral("name"), ChannelLabel(options.ChannelNames, channelIndex) },
        // Stable across restarts and renames of the channel, so that Home
        // Assistant keeps the entity and its history.
        { QStringLiteral("unique_id"),
            QStringLiteral("zrl8_%1_channel_%2").arg(options.Name).arg(channelIndex + 1) },
        { QStringLiteral("command_topic"), channel + QStringLiteral("/set") },
        { QStringLiteral("state_topic"), channel },
        { QStringLiteral("payload_on"), QStringLiteral("ON") },
        { QStringLiteral("payload_off"), QStringLiteral("OFF") },
        // Unavailable when either the service or the board is gone.
        { QStringLiteral("availability"),
            QJsonArray { QJsonObject { { QStringLiteral("topic"), base + QStringLiteral("status") } },
                QJsonObject { { QStringLiteral("topic"), base + QStringLiteral("board") } } } },
        { QStringLiteral("availability_mode"), QStringLiteral("all") },
        { QStringLiteral("payload_available"), QStringLiteral("online") },
        { QStringLiteral("payload_not_available"), QStringLiteral("offline") },
        { QStringLiteral("device"), device },
    };
    return QJsonDocument(config).toJson(QJsonDocument::Compact);
}
