#pragma once

#include "cli/mqtt/MqttOptions.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>

// The longest hold with an end: a week.
constexpr int MostHoldSeconds = 7 * 24 * 3600;

// What a message on one of the service's command topics asks for.
struct TRemoteCommand {
    enum Kind { Channel, Release, Pattern, UnknownTopic, BadPayload };
    Kind What = UnknownTopic;
    // Channel and Release: 0..7; Channel: the state, and for how many
    // seconds (0: until the channel's next switching); Pattern: the byte.
    int ChannelIndex = 0;
    bool On = false;
    int Seconds = 0;
    std::uint8_t Value = 0;
};

// Reads a command: subtopic is the topic below zrl8/NAME/ ("channel/3/set",
// "pattern/set"). Channel payloads are ON or OFF in any case, either
// followed by a number of seconds 1..MostHoldSeconds, or AUTO to end a hold;
// pattern payloads 0..255 in decimal, 0x.. or 0b... Blanks around the payload
// do not count.
TRemoteCommand ParseCommand(QByteArrayView subtopic, QByteArrayView payload);

// A payload fit for one log line: at most a few dozen characters, anything
// unprintable escaped, and the full length when it was cut.
QString PayloadForLog(QByteArrayView payload);

// The retained Home Assistant configuration of a switch for one channel.
QByteArray SwitchDiscoveryTopic(const TMqttOptions &options, int channelIndex);
QByteArray SwitchDiscoveryPayload(const TMqttOptions &options, int channelIndex);
