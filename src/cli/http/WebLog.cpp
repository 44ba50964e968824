/*
 * Turns the switch history into JSON, one entry at a time or as a page chosen by the query. Page()
 * checks both parameters before it reads the history, and a bad value is refused instead of being
 * adjusted.
 */
#include "cli/http/WebLog.h"

#include "swclock/core/SwitchPoint.h"

#include <QJsonArray>

namespace {
using Status = QHttpServerResponder::StatusCode;

WebLog::Answer Refusal(const QString &text)
{
    return { Status::BadRequest, QJsonObject { { QStringLiteral("error"), text } } };
}
} // namespace

namespace WebLog {

QJsonObject Entry(const SwitchRecord &record)
{
    QJsonArray on, off;
    for (int c = 0; c < ChannelCount; ++c) {
        const auto bit = static_cast<std::uint8_t>(1u << c);
        // Only bits that differ are listed: from pattern 3 to 6, channel 3 went on and channel 1
        // off, while channel 2 appears in neither list.
        if ((record.After & bit) && !(record.Before & bit))
            on.append(c + 1);
        if (!(record.After & bit) && (record.Before & bit))
            off.append(c + 1);
    }
    return { { QStringLiteral("time"), record.Time }, { QStringLiteral("pattern"), record.After },
        { QStringLiteral("on"), on }, { QStringLiteral("off"), off },
        { QStringLiteral("source"), record.Source } };
}

Answer Page(const SwitchHistory &history, const QUrlQuery &query)
{
    int count = DefaultCount;
    if (query.hasQueryItem(QStringLiteral("n"))) {
        bool ok = false;
        count = query.queryItemValue(QStringLiteral("n")).toInt(&ok);
        if (!ok || count < 1 || count > MostCount)
            return Refusal(QStringLiteral("n is 1 to %1").arg(MostCount));
    }
    QString before;
    if (query.hasQueryItem(QStringLiteral("before"))) {
        // Fully decoded, so that IsTime() sees plain characters even where the client
        // percent-encoded the blank or the colons. Without the parameter, before stays empty.
        before = query.queryItemValue(QStringLiteral("before"), QUrl::FullyDecoded);
        if (!SwitchHistory::IsTime(before))
            return Refusal(QStringLiteral("before is YYYY-MM-DD HH:MM:SS.mmm, as an entry's time"));
    }
    const SwitchHistory::Page page = history.Older(count, before);
    QJsonArray entries;
    for (const SwitchRecord &record : page.Records)
        entries.append(Entry(record));
    return { Status::Ok,
        QJsonObject { { QStringLiteral("log"), entries }, { QStringLiteral("more"), page.More } } };
}

} // namespace WebLog
