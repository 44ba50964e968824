#pragma once

#include <QJsonObject>

// GET /api/extras/events: {"events": ["astronomical-dawn", ...]}, the names a
// sun point takes for --on and --off, in the order of the day, so that the
// page offers what the service reads and nothing else.
QJsonObject SunEventsJson();
