/*
 * Turns sets of weekdays, sets of months, single weekday names and holiday dates into text and
 * back. Both kinds of set go through the templates ParseSet and FormatSet, which count members by
 * their position in the written order; a bit table then maps each position to its bit in the mask.
 * That detour lets a week be written from Monday although its mask starts at Sunday. The parsers
 * return nothing as soon as one part of the text does not fit, so a caller gets no partial result.
 */
#include "swclock/core/CalendarText.h"

#include "swclock/core/Digits.h"
#include "swclock/core/SwCalendar.h"

#include <QStringList>
#include <array>

namespace {

// In the order people write a week: Monday first. The number is WeekdayOf's.
struct DayName {
    int weekday;
    const char *name;
};
constexpr DayName DayNames[] = {
    { 2, "mon" },
    { 3, "tue" },
    { 4, "wed" },
    { 5, "thu" },
    { 6, "fri" },
    { 7, "sat" },
    { 1, "sun" },
};

// A set of up to 12 members as "a-c,e": names[i] is member i in the order
// written, bit[i] its bit. Runs of three or more become ranges.
template <std::size_t N>
QString FormatSet(unsigned bits, const std::array<QString, N> &names, const std::array<int, N> &bit)
{
    QStringList parts;
    std::size_t i = 0;
    while (i < N) {
        // Position i and bit number differ for weekdays: position 0 is "mon" and tests bit 1.
        if (!(bits & (1u << bit[i]))) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end + 1 < N && (bits & (1u << bit[end + 1])))
            ++end;
        // Positions i to end are all set, so a difference of 2 means three members. Bits for
        // Saturday and Sunday give "sat,sun", Friday to Sunday gives "fri-sun". Runs do not wrap
        // here: Friday to Monday comes out as "mon,fri-sun", which ParseSet reads back to the same
        // mask.
        if (end - i >= 2) {
            parts << names[i] + QLatin1Char('-') + names[end];
        } else {
            for (std::size_t k = i; k <= end; ++k)
                parts << names[k];
        }
        i = end + 1;
    }
    return parts.join(QLatin1Char(','));
}

// The inverse: member(text) gives the index in the written order or nothing.
template <std::size_t N, typename Member>
std::optional<unsigned> ParseSet(QStringView text, const std::array<int, N> &bit, Member member)
{
    if (text.isEmpty())
        return std::nullopt;
    unsigned bits = 0;
    // An empty part, as in "mon,,tue", stays in the list and is refused by member. Members named
    // twice do no harm, since their bits are only set again.
    for (const QStringView part : text.split(QLatin1Char(','))) {
        const qsizetype dash = part.indexOf(QLatin1Char('-'));
        const auto first = member(dash < 0 ? part : part.first(dash));
        // Only the first dash splits the part. In "mon-wed-fri" the second half is "wed-fri",
        // which is no member, so the text is refused.
        const auto last = dash < 0 ? first : member(part.sliced(dash + 1));
        if (!first || !last)
            return std::nullopt;
        // Steps round the end of the order, so "fri-mon" visits positions 4, 5, 6, 0 and sets bits
        // 5, 6, 0 and 1, mask 0x63. The test stands after the bit is set, so a single member
        // (first equal to last) still gets its bit.
        for (std::size_t i = *first;; i = (i + 1) % N) {
            bits |= 1u << bit[i];
            if (i == *last)
                break;
        }
    }
    return bits;
}

std::array<QString, 7> WeekdayTexts()
{
    std::array<QString, 7> names;
    for (std::size_t i = 0; i < names.size(); ++i)
        names[i] = QLatin1String(DayNames[i].name);
    return names;
}

// Position in DayNames to mask bit, which is weekday - 1: "mon" is weekday 2 and bit 1, "sun" is
// weekday 1 and bit 0. A change to the order of DayNames needs the same change here.
constexpr std::array<int, 7> WeekdayBits { 1, 2, 3, 4, 5, 6, 0 };
constexpr std::array<int, 12> MonthBits { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };

} // namespace

std::optional<std::uint8_t> ParseWeekdays(QStringView text)
{
    const auto bits = ParseSet(text, WeekdayBits, [](QStringView name) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < std::size(DayNames); ++i) {
            if (name == QLatin1String(DayNames[i].name))
                return i;
        }
        return std::nullopt;
    });
    if (!bits)
        return std::nullopt;
    return static_cast<std::uint8_t>(*bits);
}

QString FormatWeekdays(std::uint8_t weekdays)
{
    // A mask of 0 gives an empty text, which ParseWeekdays does not accept.
    return FormatSet(weekdays, WeekdayTexts(), WeekdayBits);
}

std::optional<std::uint16_t> ParseMonths(QStringView text)
{
    const auto bits = ParseSet(text, MonthBits, [](QStringView name) -> std::optional<std::size_t> {
        // One or two digits are taken, so "3" and "03" mean the same month; FormatMonths writes
        // "3" for both.
        const auto month = ParseDigits(name, 2);
        if (!month || *month < 1 || *month > 12)
            return std::nullopt;
        return static_cast<std::size_t>(*month - 1);
    });
    if (!bits)
        return std::nullopt;
    return static_cast<std::uint16_t>(*bits);
}

QString FormatMonths(std::uint16_t months)
{
    std::array<QString, 12> names;
    for (std::size_t i = 0; i < names.size(); ++i)
        names[i] = QString::number(i + 1);
    return FormatSet(months, names, MonthBits);
}

std::optional<int> ParseWeekdayName(QStringView text)
{
    for (const DayName &day : DayNames) {
        if (text == QLatin1String(day.name))
            return day.weekday;
    }
    return std::nullopt;
}

QString WeekdayName(int weekday)
{
    for (const DayName &day : DayNames) {
        if (day.weekday == weekday)
            return QLatin1String(day.name);
    }
    // A number outside 1..7, such as a holiday's Like of 0, has no name.
    return QString();
}

std::optional<HolidayDate> ParseHolidayDate(QStringView text, bool yearly)
{
    const auto parts = text.split(QLatin1Char('-'));
    if (parts.size() != (yearly ? 2 : 3))
        return std::nullopt;
    HolidayDate date;
    qsizetype at = 0;
    if (!yearly) {
        const auto year = ParseDigits(parts[at++], 4);
        // ParseDigits only sets an upper bound on the length, so the size is compared as well:
        // "987" would otherwise pass as a year.
        if (!year || parts[0].size() != 4 || *year < 1970)
            return std::nullopt;
        date.Year = *year;
    }
    const auto month = ParseDigits(parts[at], 2);
    const auto day = ParseDigits(parts[at + 1], 2);
    // The month's range is tested before DaysInMonth is called, so that call gets only 1..12. For
    // a yearly date the year handed over is still 0.
    if (!month || !day || parts[at].size() != 2 || parts[at + 1].size() != 2 || *month < 1 || *month > 12
        || *day < 1 || *day > DaysInMonth(date.Year, *month))
        return std::nullopt;
    date.Month = *month;
    date.Day = *day;
    return date;
}

QString FormatHolidayDate(const HolidayDate &date)
{
    QString monthDay = QStringLiteral("%1-%2")
                           .arg(date.Month, 2, 10, QLatin1Char('0'))
                           .arg(date.Day, 2, 10, QLatin1Char('0'));
    // Year 0 marks a yearly date and is left out: 7 March gives "03-07", with the year 2025 it
    // gives "2025-03-07".
    if (date.Year == 0)
        return monthDay;
    return QStringLiteral("%1-").arg(date.Year, 4, 10, QLatin1Char('0')) + monthDay;
}
