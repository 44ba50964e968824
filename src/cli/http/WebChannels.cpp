/*
 * Shows the relays as JSON and carries out the changes a request body asks for. Reads take the
 * pattern, holds and pause from the relays at the time of the call, and changes go back through
 * the same relays object, so a reply built after a change shows what the relays then report.
 * Bodies that name or hold a channel are handed to WebNames and WebHolds. The relays and options
 * are kept by reference and must outlive this object.
 */
#include "cli/http/WebChannels.h"

#include "cli/ServeOptions.h"
#include "cli/ServeRelays.h"
#include "cli/http/WebHolds.h"
#include "cli/http/WebNames.h"
#include "output/core/PrinterPort.h"
#include "output/core/RegConfig.h"
#include "swclock/core/WeekPicture.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {
using Status = WebReply::Status;
} // namespace

WebChannels::WebChannels(TServeRelays &relays, const TServeOptions &options, QObject *parent)
    : QObject(parent)
    , relays_(relays)
    , options_(options)
{
}

QJsonObject WebChannels::Channel(int channel) const
{
    // Channel 0 is the lowest bit, while clients see numbers from 1: channel 2 has bit 4 and is
    // shown as 3.
    const auto bit = static_cast<std::uint8_t>(1u << channel);
    QJsonObject object { { QStringLiteral("channel"), channel + 1 },
        { QStringLiteral("name"), ChannelLabel(options_.Mqtt.ChannelNames, channel) },
        { QStringLiteral("on"), (relays_.Pattern() & bit) != 0 },
        { QStringLiteral("held"), (relays_.Owner().Held() & bit) != 0 },
        { QStringLiteral("program"), (relays_.Owner().Program() & bit) != 0 } };
    WebHolds::AddUntil(object, relays_, channel);
    return object;
}

QJsonObject WebChannels::State() const
{
    QJsonArray channels;
    for (int c = 0; c < ChannelCount; ++c)
        channels.append(Channel(c));
    // The board counts as available only if its last event said so and a port exists and is open;
    // the null test has to come before Opened().
    const bool available = available_ && SmallPort && SmallPort->Opened();
    QJsonObject clock { { QStringLiteral("running"), relays_.Owner().ClockRunning() },
        { QStringLiteral("file"), options_.ClockFile } };
    WebHolds::AddPause(clock, relays_);
    return {
        { QStringLiteral("pattern"), relays_.Pattern() },
        { QStringLiteral("channels"), channels },
        { QStringLiteral("board"),
            QJsonObject { { QStringLiteral("available"), available },
                { QStringLiteral("driver"), QString::fromStdString(PortDriverSetting()) } } },
        { QStringLiteral("clock"), clock },
    };
}

WebReply WebChannels::Change(int channel, const QByteArray &body)
{
    QJsonParseError parseError {};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // Broken JSON gives an empty object, so it passes both Asks() tests and is refused by the
    // check of "on" below. Holds must be tested before the plain switch, since {"on": true, "for":
    // 60} would otherwise switch without an end.
    if (WebNames::Asks(document.object())) {
        QString name;
        if (const QString problem = WebNames::Check(document.object(), name); !problem.isEmpty())
            return WebReply::Error(Status::BadRequest, problem);
        if (const QString failed = WebNames::Store(channel, name); !failed.isEmpty())
            return WebReply::Error(Status::InternalServerError, failed);
        // Channel() takes the label from options_, so a receiver that updates it has to run during
        // the emit for the reply to show the new name.
        emit Named(channel, name);
        return WebReply::Json(Channel(channel));
    }
    if (WebHolds::Asks(document.object())) {
        const QString problem = WebHolds::Change(relays_, channel, document.object());
        return problem.isEmpty() ? WebReply::Json(Channel(channel))
                                 : WebReply::Error(Status::BadRequest, problem);
    }
    const QJsonValue on = document.object().value(QStringLiteral("on"));
    if (!document.isObject() || !on.isBool())
        return WebReply::Error(
            Status::BadRequest, QStringLiteral("the body must be {\"on\": true} or {\"on\": false}"));
    const auto bit = static_cast<std::uint8_t>(1u << channel);
    const std::uint8_t pattern = relays_.Pattern();
    // Only this channel's bit changes: with pattern 5, switching channel 1 on gives 7, and
    // switching channel 0 off gives 4.
    relays_.Command(on.toBool() ? pattern | bit : pattern & static_cast<std::uint8_t>(~bit), "web");
    return WebReply::Json(Channel(channel));
}

WebReply WebChannels::Pattern() const
{
    return WebReply::Json(QJsonObject { { QStringLiteral("pattern"), relays_.Pattern() } });
}

WebReply WebChannels::SetPattern(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonValue value = document.object().value(QStringLiteral("pattern"));
    // The range is tested before the cast to int, which is undefined for a double that does not
    // fit. The cast then exposes fractions: 12.5 becomes 12 and is refused.
    const double number = value.toDouble(-1);
    if (!document.isObject() || !value.isDouble() || number < 0 || number > 255
        || number != static_cast<int>(number))
        return WebReply::Error(Status::BadRequest, QStringLiteral("the body must be {\"pattern\": 0..255}"));
    relays_.Command(static_cast<std::uint8_t>(number), "web");
    return Pattern();
}
