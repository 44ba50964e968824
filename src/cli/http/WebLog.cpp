#include "cli/http/WebLog.h"

#include "swclock/core/SwitchPoint.h"

#include <QJsonArray>

QJsonObject WebLog::Add(const QString &time, std::uint8_t before, std::uint8_t after, const QString &source)
{
    entries_.push_back({ time, before, after, source });
    while (entries_.size() > Length)
        entries_.pop_front();
    return EntryJson(entries_.back());
}

QJsonObject WebLog::Json() const
{
    QJsonArray entries;
    for (const Entry &entry : entries_)
        entries.append(EntryJson(entry));
    return QJsonObject { { QStringLiteral("log"), entries } };
}

QJsonObject WebLog::EntryJson(const Entry &entry)
{
    QJsonArray on, off;
    for (int c = 0; c < ChannelCount; ++c) {
        const auto bit = static_cast<std::uint8_t>(1u << c);
        if ((entry.After & bit) && !(entry.Before & bit))
            on.append(c + 1);
        if (!(entry.After & bit) && (entry.Before & bit))
            off.append(c + 1);
    }
    return { { QStringLiteral("time"), entry.Time }, { QStringLiteral("pattern"), entry.After },
        { QStringLiteral("on"), on }, { QStringLiteral("off"), off },
        { QStringLiteral("source"), entry.Source } };
}
