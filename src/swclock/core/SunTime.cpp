/*
 * Turns the written form of a sun point's time into a SunTime and back. ParseSunTime tries the
 * event names first, handing what follows the sign to ParseDuration, and reads the text as a clock
 * time only when no name fits. FormatSunTime writes an offset through FormatDuration.
 */
#include "swclock/core/SunTime.h"

#include "swclock/core/Digits.h"

#include <QLatin1String>
#include <cstdlib>
#include <iterator>

namespace {

// "1h30m", "45s", "2h": each unit at most once, in this order.
std::optional<int> ParseDuration(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    int total = 0;
    qsizetype at = 0;
    const char units[] = { 'h', 'm', 's' };
    const int unitSeconds[] = { 3600, 60, 1 };
    std::size_t next = 0;
    while (at < text.size()) {
        qsizetype end = at;
        while (end < text.size() && text[end].isDigit())
            ++end;
        // Digits must come first and a unit after them; the second test also keeps text[end] below
        // in range.
        if (end == at || end == text.size())
            return std::nullopt;
        const auto value = ParseDigits(text.sliced(at, end - at), 5);
        if (!value)
            return std::nullopt;
        // next only moves forward, which enforces the order and single use of units: in "30m1h"
        // the m leaves next at 2, so h finds no match.
        while (next < std::size(units) && text[end] != QLatin1Char(units[next]))
            ++next;
        if (next == std::size(units))
            return std::nullopt;
        total += *value * unitSeconds[next];
        // Tested after each unit, so the sum carried into the next round stays within 43200.
        if (total > MaxSunOffset)
            return std::nullopt;
        ++next;
        at = end + 1;
    }
    return total;
}

// Zero gives an empty text, so FormatSunTime calls this only for a nonzero offset.
QString FormatDuration(int seconds)
{
    QString text;
    if (seconds >= 3600)
        text += QStringLiteral("%1h").arg(seconds / 3600);
    if (seconds % 3600 >= 60)
        text += QStringLiteral("%1m").arg(seconds % 3600 / 60);
    if (seconds % 60 != 0)
        text += QStringLiteral("%1s").arg(seconds % 60);
    return text;
}

} // namespace

std::optional<SunTime> ParseSunTime(QStringView text)
{
    // No event name begins with another, so the first that fits decides and a bad rest fails at
    // once.
    for (std::size_t index = 0; index < SunEventCount; ++index) {
        const auto event = static_cast<SunEvent>(index);
        const QLatin1String name(SunEventName(event));
        if (!text.startsWith(name))
            continue;
        const QStringView rest = text.sliced(name.size());
        SunTime time { event, 0 };
        if (rest.isEmpty())
            return time;
        if (rest[0] != QLatin1Char('+') && rest[0] != QLatin1Char('-'))
            return std::nullopt;
        const auto offset = ParseDuration(rest.sliced(1));
        if (!offset)
            return std::nullopt;
        time.Seconds = rest[0] == QLatin1Char('-') ? -*offset : *offset;
        return time;
    }
    const auto parts = text.split(QLatin1Char(':'));
    if (parts.size() != 2 && parts.size() != 3)
        return std::nullopt;
    int seconds = 0;
    const int limits[] = { 23, 59, 59 };
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const auto value = ParseDigits(parts[i], 2);
        if (!value || parts[i].size() != 2 || *value > limits[i])
            return std::nullopt;
        // "23:00" gives 23 * 60 + 0 = 1380 minutes here; the step after the loop makes that 82800
        // seconds.
        seconds = seconds * 60 + *value;
    }
    if (parts.size() == 2)
        seconds *= 60;
    return SunTime::Clock(seconds);
}

QString FormatSunTime(const SunTime &time)
{
    if (!time.Event)
        return QStringLiteral("%1:%2:%3")
            .arg(time.Seconds / 3600, 2, 10, QLatin1Char('0'))
            .arg(time.Seconds / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(time.Seconds % 60, 2, 10, QLatin1Char('0'));
    QString text = QLatin1String(SunEventName(*time.Event));
    if (time.Seconds != 0)
        text += QLatin1Char(time.Seconds < 0 ? '-' : '+') + FormatDuration(std::abs(time.Seconds));
    return text;
}
