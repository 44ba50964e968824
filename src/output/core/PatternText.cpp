/*
 * Turns pattern text into a byte by taking the base from the prefix and accumulating digits,
 * giving up at the first character or value that does not fit.
 */
#include "output/core/PatternText.h"

std::optional<std::uint8_t> ParsePattern(QByteArrayView text)
{
    unsigned base = 10;
    // A prefix counts only with something after it: "0x" alone stays decimal and fails at the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text = text.sliced(2);
    } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'b' || text[1] == 'B')) {
        base = 2;
        text = text.sliced(2);
    }
    if (text.isEmpty())
        return std::nullopt;
    unsigned value = 0;
    for (const char c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        // Letters pass the tests above in any base, so this is what turns away "1A" in decimal.
        if (digit >= base)
            return std::nullopt;
        // Checked at each digit, so that no number of digits can overflow.
        value = value * base + digit;
        if (value > 0xFF)
            return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}
