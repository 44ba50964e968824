/*
 * Checks the JSON bodies for timed holds, releases and clock pauses, passes valid ones to the
 * relays, and adds the resulting ends to the state. A body is checked completely before the relays
 * are called, so a refused one changes nothing. Keys that do not belong are refused by comparing
 * the number of members with the number expected.
 */
#include "cli/http/WebHolds.h"

#include "cli/ServeRelays.h"
#include "cli/mqtt/MqttMessages.h"
#include "swclock/core/SchedulePreview.h"

#include <QJsonDocument>

namespace {
// Whole seconds 1..MostHoldSeconds, or 0.
int Seconds(const QJsonValue &value)
{
    // 0 can mean refused because it is no valid length itself. The range test precedes the cast to
    // int, which must fit; 1.5 then differs from 1 and gives 0.
    const double number = value.toDouble(0);
    if (!value.isDouble() || number < 1 || number > MostHoldSeconds || number != static_cast<int>(number))
        return 0;
    return static_cast<int>(number);
}

QString SecondsProblem()
{
    return QStringLiteral("\"for\" is a whole number of seconds, 1 to %1 (a week)").arg(MostHoldSeconds);
}
} // namespace

namespace WebHolds {

bool Asks(const QJsonObject &body)
{
    return body.contains(QStringLiteral("for")) || body.contains(QStringLiteral("release"));
}

QString Change(TServeRelays &relays, int channel, const QJsonObject &body)
{
    const QJsonValue release = body.value(QStringLiteral("release"));
    if (!release.isUndefined()) {
        // {"release": false} is refused, and so is a release combined with "on" or "for".
        if (release != QJsonValue(true) || body.size() != 1)
            return QStringLiteral("the body must be {\"release\": true}");
        relays.Release(static_cast<std::uint8_t>(1u << channel), "web");
        return {};
    }
    const QJsonValue on = body.value(QStringLiteral("on"));
    // Asks() was true and there is no "release", so "for" is present; two members with a boolean
    // "on" leave no room for a third key.
    if (!on.isBool() || body.size() != 2)
        return QStringLiteral("the body must be {\"on\": true, \"for\": SECONDS}");
    const int seconds = Seconds(body.value(QStringLiteral("for")));
    if (seconds == 0)
        return SecondsProblem();
    relays.HoldFor(channel, on.toBool(), seconds, "web");
    return {};
}

QString Pause(TServeRelays &relays, const TLocalClock &clock, const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonObject object = document.object();
    const QJsonValue forValue = object.value(QStringLiteral("for"));
    const QJsonValue untilValue = object.value(QStringLiteral("until"));
    const QJsonValue off = object.value(QStringLiteral("off"));
    // One member for the end, plus one if "off" is given: {"for": 60, "off": true} has the
    // expected 2. Comparing the two isUndefined() results refuses a body with both ends or with
    // neither.
    const int known = 1 + (off.isUndefined() ? 0 : 1);
    if (!document.isObject() || forValue.isUndefined() == untilValue.isUndefined() || object.size() != known
        || !(off.isBool() || off.isUndefined()))
        return QStringLiteral(
            "the body must be {\"for\": SECONDS} or {\"until\": \"YYYY-MM-DD HH:MM:SS\"}, with \"off\": true "
            "or false");
    const ClockTime now = clock.Now().Time;
    ClockTime until;
    if (!forValue.isUndefined()) {
        const int seconds = Seconds(forValue);
        if (seconds == 0)
            return SecondsProblem();
        // A length becomes an end in local time, so both forms reach PauseClock() alike.
        until = FromWallSeconds(WallSeconds(now) + seconds);
    } else if (!untilValue.isString() || !ParseClockTime(untilValue.toString(), until)) {
        return QStringLiteral("\"until\" is a local time, YYYY-MM-DD HH:MM:SS");
    } else if (until <= now) {
        return QStringLiteral("\"until\" has passed: %1 is now").arg(FormatClockTime(now));
    }
    // A missing "off" counts as false.
    relays.PauseClock(until, off.toBool(), "web");
    return {};
}

void AddUntil(QJsonObject &channel, const TServeRelays &relays, int channelIndex)
{
    // A channel without an end gets no "until" key at all, rather than a null.
    if (const auto until = relays.HeldUntil(channelIndex))
        channel.insert(QStringLiteral("until"), FormatClockTime(*until));
}

void AddPause(QJsonObject &clock, const TServeRelays &relays)
{
    const auto until = relays.PausedUntil();
    clock.insert(QStringLiteral("paused"), until.has_value());
    if (until) {
        clock.insert(QStringLiteral("until"), FormatClockTime(*until));
        clock.insert(QStringLiteral("off"), relays.Owner().PauseOff());
    }
}

} // namespace WebHolds
