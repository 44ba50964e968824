#pragma once

#include "swclock/core/LocalClock.h"

#include <QHttpServerResponder>
#include <QJsonObject>
#include <QString>

// GET /api/sun: the day's sun events at the location of the clock's extras
// file, as `zrl8 sun` prints them.
namespace WebSun {

struct Answer {
    QHttpServerResponder::StatusCode Code = QHttpServerResponder::StatusCode::Ok;
    // {"date", "events": [{"event", "time"}]} with "time" null where the
    // event does not happen that day; or {"error"}.
    QJsonObject Json;
};
Answer Today(const QString &clockFile, const ClockTime &now);

} // namespace WebSun
