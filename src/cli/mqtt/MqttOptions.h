#pragma once

#include "swclock/core/SwitchPoint.h"

#include <QString>
#include <array>
#include <cstdint>

// Where and as whom the bridge connects, and what it calls the board.
struct TMqttOptions {
    QString Host;
    std::uint16_t Port = 1883;
    bool Tls = false;
    // Certificate authority for mqtts://; empty trusts the system's store.
    QString CaFile;
    QString User;
    QString Password;
    // The board's name in topics and in Home Assistant: [a-z0-9_-]+.
    QString Name;
    // Home Assistant's names of the channels; an empty one is "Channel N".
    std::array<QString, ChannelCount> ChannelNames;
    // The relays the board has (Options/Channels): only these are announced
    // and switched.
    int Channels = ChannelCount;
    // Seconds; the broker gives up on a silent service after one and a half of them.
    int KeepAlive = 10;
};

constexpr std::uint16_t MqttPort = 1883;
constexpr std::uint16_t MqttsPort = 8883;

// Reads mqtt://[USER[:PASSWORD]@]HOST[:PORT] or mqtts://… into options. On a
// bad URL, returns false and the reason; the reason never repeats a password.
bool ParseBrokerUrl(const QString &url, TMqttOptions &options, QString &error);

// A host name made fit for a topic level: lower case, anything outside
// [a-z0-9_-] becomes '_'; "zrl8" when nothing is left.
QString CleanServiceName(const QString &hostName);

// Whether a name given by the user may stand in a topic as it is.
bool IsServiceName(const QString &name);

// The first line of a password file, without its line end. False and the
// reason (naming the file, never its contents) when it cannot be read.
bool ReadPasswordFile(const QString &path, QString &password, QString &error);
