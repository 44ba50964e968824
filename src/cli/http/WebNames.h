#pragma once

#include <QJsonObject>
#include <QString>

// The names of the channels as the JSON API changes them: what a body may
// name a channel; ChannelNames keeps them for MQTT, the week and the page.
namespace WebNames {

constexpr int LongestName = 32;

// Whether the body of POST /api/channels/N names the channel.
bool Asks(const QJsonObject &body);
// The name in {"name": "Porch"}, blanks around it taken off; empty for the
// default name. Empty, or what is wrong with the body.
QString Check(const QJsonObject &body, QString &name);
// Stores name for channel 0..7; empty, or why it could not be stored.
QString Store(int channel, const QString &name);

} // namespace WebNames
