#pragma once

#include "cli/mqtt/MqttOptions.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>

// What a message on one of the service's command topics asks for.
struct TRemoteCommand {
    enum Kind { Channel, Pattern, UnknownTopic, BadPayload };
    Kind What = UnknownTopic;
    // Channel: 0..7 and the state; Pattern: the byte.
    int ChannelIndex = 0;
    bool On = false;
    std::uint8_t Value = 0;
};

// Reads a command: subtopic is the topic below zrl8/NAME/ ("channel/3/set",
// "pattern/set"). Channel payloads are ON or OFF in any case; pattern payloads
// 0..255 in decimal, 0x.. or 0b... Blanks around the payload do not count.
TRemoteCommand ParseCommand(QByteArrayView subtopic, QByteArrayView payload);

// A payload fit for one log line: at most a few dozen characters, anything
// unprintable escaped, and the full length when it was cut.
QString PayloadForLog(QByteArrayView payload);

// The retained Home Assistant configuration of a switch for one channel.
QByteArray SwitchDiscoveryTopic(const TMqttOptions &options, int channelIndex);
QByteArray SwitchDiscoveryPayload(const TMqttOptions &options, int channelIndex);
