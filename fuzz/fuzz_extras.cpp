// Feeds arbitrary bytes to the reader of the clock extras file and checks
// what it promises: a verdict with a reason, every value in range, and
// extras that survive being written and read back unchanged.

#include "swclock/core/ExtrasJson.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {
bool InRange(const SunTime &time)
{
    if (!time.Event)
        return time.Seconds >= 0 && time.Seconds < 86400;
    return std::abs(time.Seconds) <= MaxSunOffset;
}

// A limit is a second of the day, on an end that is a sun event, earliest
// never after latest.
bool InRange(const SunLimit &limit, const SunTime &end)
{
    const auto second = [](std::optional<int> at) { return !at || (*at >= 0 && *at < 86400); };
    if (!limit.Earliest && !limit.Latest)
        return true;
    return end.Event && second(limit.Earliest) && second(limit.Latest)
        && !(limit.Earliest && limit.Latest && *limit.Earliest > *limit.Latest);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    QString why;
    const auto extras = DecodeClockExtras(bytes, &why);
    if (!extras) {
        if (why.isEmpty())
            std::abort();
        return 0;
    }
    if (extras->Sun.size() > MaxSunPoints || extras->Holidays.size() > MaxHolidays
        || (!extras->Sun.empty() && !extras->Where))
        std::abort();
    if (extras->Where
        && !(std::abs(extras->Where->Latitude) <= 90 && std::abs(extras->Where->Longitude) <= 180))
        std::abort();
    for (const SunPoint &point : extras->Sun) {
        if (point.Channel < 0 || point.Channel >= ChannelCount || !InRange(point.On) || !InRange(point.Off)
            || point.Weekdays == 0 || point.Weekdays > AllWeekdays || point.Months == 0
            || point.Months > AllMonths || !InRange(point.OnLimit, point.On)
            || !InRange(point.OffLimit, point.Off))
            std::abort();
    }
    for (const Holiday &holiday : extras->Holidays) {
        if (holiday.Channels == 0 || holiday.Like < 0 || holiday.Like > 7 || EndsBeforeStart(holiday))
            std::abort();
    }
    for (const int minutes : extras->RandomMinutes) {
        if (minutes < 0 || minutes > MaxRandomMinutes)
            std::abort();
    }
    QString again;
    const auto back = DecodeClockExtras(EncodeClockExtras(*extras), &again);
    if (!back || !(*back == *extras))
        std::abort();
    return 0;
}
