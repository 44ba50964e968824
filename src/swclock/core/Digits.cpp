/*
 * Reads short digit strings as an int; up to nine digits cannot overflow it, and leading zeros are
 * accepted.
 */
#include "swclock/core/Digits.h"

std::optional<int> ParseDigits(QStringView text, int maxLength)
{
    if (text.isEmpty() || text.size() > maxLength)
        return std::nullopt;
    int value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}
