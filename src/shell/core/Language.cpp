#include "shell/core/Language.h"

#include "core/ResModule.h"

#include <algorithm>
#include <array>
#include <climits>

namespace {

// Text 10 of a module names its highest text number; the catalogue proper
// starts at 99 and has room for 1000 texts.
constexpr int HighestNumberText = 10;
constexpr int FirstNumber = 99;
constexpr int TableSize = 1000;
constexpr int LastNumber = FirstNumber + TableSize - 1;
// The texts were once read into a 255-character buffer with its terminator,
// and translators have written their modules to that limit.
constexpr qsizetype MaxTextLength = 254;

std::array<QString, TableSize> texts;
int highestNumber = 0;

// Leading blanks, an optional sign and the leading digits give the value;
// whatever follows is ignored, and text without a leading number gives 0.
// Values beyond the range of int stop at its ends.
int LeadingInteger(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        if (value <= INT_MAX)
            value = value * 10 + (text[i].unicode() - u'0');
    }
    if (negative)
        return value > INT_MAX ? INT_MIN : static_cast<int>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// Cuts to the catalogue's length limit without leaving half of a character
// that needs two UTF-16 units.
QString Limited(QString text)
{
    if (text.size() > MaxTextLength) {
        qsizetype length = MaxTextLength;
        if (text[length - 1].isHighSurrogate() && text[length].isLowSurrogate())
            --length;
        text.truncate(length);
    }
    return text;
}

} // namespace

void LoadLanguage(const QString &path)
{
    texts.fill(QString());
    const ResourceStrings module = ResourceStrings::FromFile(path);
    highestNumber = LeadingInteger(Limited(module.Text(HighestNumberText).value_or(QString())));
    // A module may name a number past the end of the table; its texts up to
    // the table's end still load, the rest are left out.
    const int last = std::min(highestNumber, LastNumber);
    for (int number = FirstNumber; number <= last; ++number)
        texts[static_cast<std::size_t>(number - FirstNumber)]
            = Limited(module.Text(number).value_or(QString()));
}

QString GetLangText(int number)
{
    if (highestNumber < FirstNumber || number < FirstNumber || number > std::min(highestNumber, LastNumber))
        return {};
    return texts[static_cast<std::size_t>(number - FirstNumber)];
}
