#include "cli/http/WebSunEvents.h"

#include "swclock/core/ClockExtras.h"
#include "swclock/core/SunDayOrder.h"

#include <QJsonArray>

QJsonObject SunEventsJson()
{
    QJsonArray events;
    for (const SunTime::Kind kind : SunEventsInDayOrder)
        events.append(FormatSunTime({ kind, 0 }));
    return QJsonObject { { QStringLiteral("events"), events } };
}
