/*
 * Turns the location in a clock's extras file and the caller's date into a JSON answer with a
 * status code.
 */
#include "cli/http/WebSun.h"

#include "cli/SunDay.h"
#include "swclock/core/ExtrasFile.h"

#include <QJsonArray>

namespace WebSun {

Answer Today(const QString &clockFile, const ClockTime &now)
{
    using Status = QHttpServerResponder::StatusCode;
    const QString extrasFile = ExtrasFileFor(clockFile);
    QString error;
    const auto extras = ReadClockExtrasFile(extrasFile, &error);
    // Two failures share this status: a file that cannot be read answers with the reader's own
    // error, one that reads but lacks a location is named in the message.
    if (!extras || !extras->Where)
        return { Status::NotFound,
            QJsonObject { { QStringLiteral("error"),
                extras ? QStringLiteral("%1 has no location").arg(extrasFile) : error } } };
    QJsonArray events;
    // The zone is this machine's, even when the location lies in another.
    for (const SunDayLine &line : SunDayLines(*extras->Where, now, QTimeZone::systemTimeZone()))
        events.append(QJsonObject { { QStringLiteral("event"), line.Event },
            { QStringLiteral("time"), line.Time ? QJsonValue(*line.Time) : QJsonValue(QJsonValue::Null) } });
    // Padded with zeros to fixed widths: year 2025, month 3, day 7 gives 2025-03-07.
    return { Status::Ok,
        QJsonObject { { QStringLiteral("date"),
                          QStringLiteral("%1-%2-%3")
                              .arg(now.Year, 4, 10, QLatin1Char('0'))
                              .arg(now.Month, 2, 10, QLatin1Char('0'))
                              .arg(now.Day, 2, 10, QLatin1Char('0')) },
            { QStringLiteral("events"), events } } };
}

} // namespace WebSun
