/*
 * Checks a sun event's earliest and latest bounds and applies them to the event's second.
 * LimitedEventSecond relies on the order of bounds that SunLimitProblem asks for, without testing
 * it.
 */
#include "swclock/core/SunLimit.h"

#include <QLatin1String>
#include <algorithm>

QString SunLimitProblem(const SunTime &end, const SunLimit &limit, const char *name)
{
    if (!limit.Earliest && !limit.Latest)
        return QString();
    if (!end.Event)
        return QStringLiteral("a limit on \"%1\" goes with a sun event, not the clock time %2")
            .arg(QLatin1String(name), FormatSunTime(end));
    if (limit.Earliest && limit.Latest && *limit.Earliest > *limit.Latest)
        return QStringLiteral("\"%1\" may not be earliest at %2 and latest at %3")
            .arg(QLatin1String(name), FormatSunTime(SunTime::Clock(*limit.Earliest)),
                FormatSunTime(SunTime::Clock(*limit.Latest)));
    return QString();
}

std::optional<std::int64_t> LimitedEventSecond(
    std::optional<int> event, int offset, bool later, const SunLimit &limit)
{
    // A sunset missing in polar day counts as later and takes Latest; with only Earliest set the
    // result is empty.
    if (!event)
        return later ? limit.Latest : limit.Earliest;
    std::int64_t at = std::int64_t { *event } + offset;
    if (limit.Earliest)
        at = std::max<std::int64_t>(at, *limit.Earliest);
    // Applied last, so Latest would win over a greater Earliest.
    if (limit.Latest)
        at = std::min<std::int64_t>(at, *limit.Latest);
    return at;
}
