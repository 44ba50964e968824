#pragma once

#include "swclock/core/LocalClock.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

class TServeRelays;

// The holds with an end and the pause of the clock, as the JSON API makes
// and shows them. Each change returns what is wrong with its body, or
// nothing when it was carried out.
namespace WebHolds {

// Whether the body of POST /api/channels/N asks for a hold with an end
// ("for") or for the end of a hold ("release"), rather than a plain switch.
bool Asks(const QJsonObject &body);
// {"on": BOOL, "for": SECONDS} or {"release": true} on channel 0..7.
QString Change(TServeRelays &relays, int channel, const QJsonObject &body);
// {"for": SECONDS} or {"until": "YYYY-MM-DD HH:MM:SS"}, with "off": BOOL.
QString Pause(TServeRelays &relays, const TLocalClock &clock, const QByteArray &body);

// A channel's "until", when its hold has an end.
void AddUntil(QJsonObject &channel, const TServeRelays &relays, int channelIndex);
// The clock's "paused", and its "until" and "off" while it is paused.
void AddPause(QJsonObject &clock, const TServeRelays &relays);

} // namespace WebHolds
