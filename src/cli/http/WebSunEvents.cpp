/*
 * Lists the event names by walking SunEventsInDayOrder, which alone decides what appears and in
 * which order.
 */
#include "cli/http/WebSunEvents.h"

#include "swclock/core/SunDayOrder.h"

#include <QJsonArray>

QJsonObject SunEventsJson()
{
    QJsonArray events;
    for (const SunEvent event : SunEventsInDayOrder)
        events.append(QLatin1String(SunEventName(event)));
    return QJsonObject { { QStringLiteral("events"), events } };
}
