#pragma once

#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <deque>

// The last switchings of the relays, kept in memory for /api/log: when, the
// pattern after, the channels switched on and off, and who switched them.
class WebLog {
public:
    static constexpr int Length = 200;

    // The entry as it is shown, to push to open pages.
    QJsonObject Add(const QString &time, std::uint8_t before, std::uint8_t after, const QString &source);
    // {"log": [...]}, the oldest first.
    QJsonObject Json() const;

private:
    struct Entry {
        QString Time;
        std::uint8_t Before = 0;
        std::uint8_t After = 0;
        QString Source;
    };
    static QJsonObject EntryJson(const Entry &entry);

    std::deque<Entry> entries_;
};
