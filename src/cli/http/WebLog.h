#pragma once

#include "cli/SwitchHistory.h"

#include <QHttpServerResponder>
#include <QJsonObject>
#include <QUrlQuery>

// GET /api/log and the entries pushed to open pages.
namespace WebLog {

constexpr int DefaultCount = 50;
constexpr int MostCount = 1000;

// {"time", "pattern", "on", "off", "source"}.
QJsonObject Entry(const SwitchRecord &record);

struct Answer {
    QHttpServerResponder::StatusCode Code = QHttpServerResponder::StatusCode::Ok;
    // {"log": [entry, ...], "more"}, oldest first, or {"error"}.
    QJsonObject Json;
};
// n: how many (DefaultCount, at most MostCount); before: only entries older
// than this time, in the entries' own format.
Answer Page(const SwitchHistory &history, const QUrlQuery &query);

} // namespace WebLog
