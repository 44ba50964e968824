/*
 * Turns typed words into edits of a switch table and prints its points back as text. ChangePoints
 * splits the words into positional ones and options, checks channel and index, reads both times
 * through ParsePointTime and edits a copy of the table. Helpers that can fail return nullopt, and
 * those that judge a whole word also fill a problem text that ChangePoints passes on. Numbers in
 * words and messages are 1-based; they become 0-based as soon as they are parsed.
 */
#include "swclock/core/PointEdit.h"

#include "swclock/core/CalendarText.h"
#include "swclock/core/Digits.h"

#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <map>

namespace {

constexpr std::array<const char *, 12> MonthNames { "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug",
    "sep", "oct", "nov", "dec" };
constexpr int LastHour = 23;
constexpr int LastMinute = 59;
constexpr int LastSecond = 59;
// The fields of the off-time follow the five of the on-time.
constexpr int OffFields = 5;

const QString Wildcard = QStringLiteral("*");
const QString TimeWords = QStringLiteral("[MONTH] [DAY] HH:MM:SS");

// Checks the upper bound only. A caller for which 0 is wrong, such as ParseChannel, has to refuse
// it itself.
std::optional<int> ParseNumber(QStringView text, int last)
{
    const auto value = ParseDigits(text, 2);
    if (!value || *value > last)
        return std::nullopt;
    return value;
}

// Compares exactly, so the text must already be in lower case; ParsePointTime sees to that.
std::optional<std::uint16_t> ParseMonthName(QStringView text)
{
    for (std::size_t i = 0; i < MonthNames.size(); ++i) {
        if (text == QLatin1String(MonthNames[i]))
            return static_cast<std::uint16_t>(i + 1);
    }
    return std::nullopt;
}

// Only the hour may be "*": "*:30" gives every hour, minute 30, second 0. The fields are assigned
// after all parts have parsed, so a failure leaves time as it was.
bool ParseClock(QStringView text, PointTime &time)
{
    const auto parts = text.split(QLatin1Char(':'));
    if (parts.size() != 2 && parts.size() != 3)
        return false;
    const auto hour = parts[0] == Wildcard ? std::optional<int>(EveryHour) : ParseNumber(parts[0], LastHour);
    const auto minute = ParseNumber(parts[1], LastMinute);
    const auto second = parts.size() == 3 ? ParseNumber(parts[2], LastSecond) : std::optional<int>(0);
    if (!hour || !minute || !second)
        return false;
    time.Hour = static_cast<std::uint16_t>(*hour);
    time.Minute = static_cast<std::uint16_t>(*minute);
    time.Second = static_cast<std::uint16_t>(*second);
    return true;
}

// first is 0 for the on-time and OffFields for the off-time. This relies on SwitchPointFields
// listing month, day, hour, minute and second in that order for each end, as SetTimeAt does too.
PointTime TimeAt(const SwitchPoint &point, int first)
{
    const auto field = [&](int f) { return point.*SwitchPointFields[static_cast<std::size_t>(first + f)]; };
    return { field(0), field(1), field(2), field(3), field(4) };
}

void SetTimeAt(SwitchPoint &point, int first, const PointTime &time)
{
    const std::array<std::uint16_t, OffFields> values { time.Month, time.Day, time.Hour, time.Minute,
        time.Second };
    for (int f = 0; f < OffFields; ++f)
        point.*SwitchPointFields[static_cast<std::size_t>(first + f)] = values[static_cast<std::size_t>(f)];
}

QString TwoDigits(int value)
{
    // The fields are 16-bit and may hold more than a clock shows. Such a value is printed whole,
    // 100 as "100", since value / 10 would no longer be a single digit.
    if (value >= 100)
        return QString::number(value);
    const QChar digits[] { QLatin1Char(static_cast<char>('0' + value / 10)),
        QLatin1Char(static_cast<char>('0' + value % 10)) };
    return QString(digits, 2);
}

// The words of a change: its positional words and its options.
struct ChangeWords {
    QStringList positional;
    std::map<QString, QString> options;
};

// An option takes its time either after "=" or as the whole next word, so "--on=08:00" and "--on
// 08:00" come out the same. Words without a leading "--" stay positional in the order given.
std::optional<ChangeWords> SplitWords(const QStringList &words, QString &problem)
{
    ChangeWords split;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString &word = words[i];
        if (!word.startsWith(QLatin1String("--"))) {
            split.positional << word;
            continue;
        }
        const qsizetype equals = word.indexOf(QLatin1Char('='));
        const QString name = equals < 0 ? word : word.left(equals);
        if (name != QLatin1String("--on") && name != QLatin1String("--off")) {
            problem = QStringLiteral("unknown option '%1'").arg(name);
            return std::nullopt;
        }
        if (split.options.count(name) != 0) {
            problem = QStringLiteral("%1 given more than once").arg(name);
            return std::nullopt;
        }
        if (equals < 0 && i + 1 == words.size()) {
            problem = QStringLiteral("%1 needs a time %2").arg(name, TimeWords);
            return std::nullopt;
        }
        // The increment consumes the next word, which therefore is never looked at as an option or
        // a positional word. The check above guarantees that it exists.
        split.options[name] = equals < 0 ? words[++i] : word.mid(equals + 1);
    }
    return split;
}

std::optional<int> ParseChannel(const QString &text, QString &problem)
{
    const auto channel = ParseNumber(text, ChannelCount);
    // ParseNumber lets 0 through, and 0 would become channel -1 below.
    if (!channel || *channel < 1) {
        problem = QStringLiteral("'%1' is no channel 1 to 8").arg(text);
        return std::nullopt;
    }
    return *channel - 1;
}

std::optional<int> ParseIndex(const QString &text, const SwitchTable &table, QString &problem)
{
    constexpr int IndexDigits = 3;
    const auto digits = [](const QString &word) {
        return std::all_of(
            word.begin(), word.end(), [](QChar c) { return c.isDigit() && c.unicode() < 128; });
    };
    // At most three digits reach toInt, so it cannot overflow. Other text becomes 0 and fails the
    // range check, and so does an empty word, for which all_of is true but toInt gives 0. The
    // limit to ASCII is needed because isDigit also accepts the digits of other scripts.
    const int index = text.size() <= IndexDigits && digits(text) ? text.toInt() : 0;
    if (index < 1 || index > MaxPointCount) {
        problem = QStringLiteral("'%1' is no point 1 to %2").arg(text).arg(MaxPointCount);
        return std::nullopt;
    }
    // A separate message from the one above: the number is a possible one, but this table has not
    // grown that far.
    if (index > table.PointCount()) {
        problem = QStringLiteral("there is no point %1: the table has %2 per channel")
                      .arg(index)
                      .arg(table.PointCount());
        return std::nullopt;
    }
    return index - 1;
}

// The point that --on and --off give, for add and set.
std::optional<SwitchPoint> ReadPoint(const QString &change, const ChangeWords &words, QString &problem)
{
    SwitchPoint point;
    for (const auto &[name, first] :
        { std::pair { QStringLiteral("--on"), 0 }, std::pair { QStringLiteral("--off"), OffFields } }) {
        const auto given = words.options.find(name);
        if (given == words.options.end()) {
            problem = QStringLiteral("'%1' needs %2 %3").arg(change, name, TimeWords);
            return std::nullopt;
        }
        const auto time = ParsePointTime(given->second);
        if (!time) {
            problem = QStringLiteral("%1 '%2' is no time %3").arg(name, given->second, TimeWords);
            return std::nullopt;
        }
        SetTimeAt(point, first, *time);
    }
    // All ten fields 0 is how the file marks an unused point.
    if (IsEmpty(point)) {
        problem = QStringLiteral("on and off at 00:00:00 on every day is the empty point, which switches "
                                 "nothing; 'clear' empties a point");
        return std::nullopt;
    }
    return point;
}

// Reads the same index in each channel, so it relies on the channels having equal lengths.
// ChangePoints keeps them equal by growing and shrinking them together.
bool IndexEmpty(const SwitchTable &table, int index)
{
    for (const auto &channel : table.Channels) {
        if (!IsEmpty(channel[static_cast<std::size_t>(index)]))
            return false;
    }
    return true;
}

// The table that goes with a problem is a default one, not the caller's, so Problem must be
// checked before Table is used.
PointChange Problem(QString text)
{
    return { {}, std::move(text), {} };
}

} // namespace

std::optional<PointTime> ParsePointTime(QStringView text)
{
    // Names are matched in lower case, so "JAN" and "jan" read alike.
    const QString lower = text.toString().toLower();
    const QStringList words = lower.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (words.isEmpty() || words.size() > 3)
        return std::nullopt;
    PointTime time;
    // The clock time is the last word however many there are, which leaves zero to two words for
    // month and day.
    if (!ParseClock(words.back(), time))
        return std::nullopt;
    const auto day = [](const QString &word) -> std::optional<std::uint16_t> {
        if (word == Wildcard)
            return EveryDay;
        if (const auto weekday = ParseWeekdayName(word))
            return static_cast<std::uint16_t>(*weekday);
        return std::nullopt;
    };
    const auto month = [](const QString &word) -> std::optional<std::uint16_t> {
        return word == Wildcard ? std::optional<std::uint16_t>(EveryMonth) : ParseMonthName(word);
    };
    // With both given the order is fixed: the month comes first, and swapped names are refused.
    if (words.size() == 3) {
        const auto m = month(words[0]);
        const auto d = day(words[1]);
        if (!m || !d)
            return std::nullopt;
        time.Month = *m;
        time.Day = *d;
    } else if (words.size() == 2) {
        // One word alone is a month or a day by its name; "*" is every month
        // and every day alike.
        if (const auto m = month(words[0]))
            time.Month = *m;
        else if (const auto d = day(words[0]))
            time.Day = *d;
        else
            return std::nullopt;
    }
    return time;
}

// Every month and every day are left out rather than printed as "*". March on every day at 8 gives
// "mar 08:00:00", and a day without a month also stands alone, which ParsePointTime can tell apart
// by name.
QString FormatPointTime(const PointTime &time)
{
    QString text;
    // Month is unsigned, and the lower bound keeps 0 from indexing before the first name. Values
    // outside 1 to 12 other than EveryMonth are printed as numbers.
    if (time.Month >= 1 && time.Month <= MonthNames.size())
        text += QLatin1String(MonthNames[time.Month - 1u]) + QLatin1Char(' ');
    else if (time.Month != EveryMonth)
        text += QString::number(time.Month) + QLatin1Char(' ');
    if (time.Day != EveryDay) {
        const QString name = WeekdayName(time.Day);
        // A day beyond Saturday can stand in a file; it never matches.
        text += (name.isEmpty() ? QString::number(time.Day) : name) + QLatin1Char(' ');
    }
    text += time.Hour == EveryHour ? Wildcard : TwoDigits(time.Hour);
    return text + QLatin1Char(':') + TwoDigits(time.Minute) + QLatin1Char(':') + TwoDigits(time.Second);
}

PointTime OnTimeOf(const SwitchPoint &point)
{
    return TimeAt(point, 0);
}

PointTime OffTimeOf(const SwitchPoint &point)
{
    return TimeAt(point, OffFields);
}

std::vector<PointLine> DescribePoints(const SwitchTable &table)
{
    std::vector<PointLine> lines;
    for (int c = 0; c < ChannelCount; ++c) {
        const auto &channel = table.Channels[static_cast<std::size_t>(c)];
        for (std::size_t k = 0; k < channel.size(); ++k) {
            // Empty points are skipped but still counted, so the indices shown can have gaps and
            // are the ones that "set" and "clear" take.
            if (!IsEmpty(channel[k]))
                lines.push_back({ c + 1, static_cast<int>(k) + 1, FormatPointTime(OnTimeOf(channel[k])),
                    FormatPointTime(OffTimeOf(channel[k])) });
        }
    }
    return lines;
}

QString ShowPoints(const SwitchTable &table)
{
    QString text;
    // A full table has 2,040 lines; one arg() chain each would be most of the work.
    for (const PointLine &line : DescribePoints(table))
        text += QStringLiteral("channel ") + QString::number(line.Channel) + QStringLiteral(" point ")
            + QString::number(line.Index) + QStringLiteral(": on ") + line.On + QStringLiteral(" off ")
            + line.Off + QLatin1Char('\n');
    return text.isEmpty() ? QStringLiteral("no points\n") : text;
}

// The words are checked from the outside in: options, verb, word count, channel, index, then
// times. The first thing wrong ends the call, and the table passed in is not modified.
PointChange ChangePoints(const QStringList &words, const SwitchTable &table)
{
    QString problem;
    const auto split = SplitWords(words, problem);
    if (!split)
        return Problem(problem);
    QStringList positional = split->positional;
    if (positional.isEmpty())
        return Problem(QStringLiteral("no change given: add, set or clear"));
    const QString change = positional.takeFirst();
    const bool add = change == QLatin1String("add");
    const bool clear = change == QLatin1String("clear");
    if (!add && !clear && change != QLatin1String("set"))
        return Problem(QStringLiteral("unknown change '%1'").arg(change));
    // "add" takes only a channel because it finds the index itself; "set" and "clear" take a
    // channel and a point.
    const qsizetype wanted = add ? 1 : 2;
    // "--on mon 08:00:00" leaves 08:00:00 behind as a word of its own.
    if (positional.size() > wanted)
        return Problem(
            QStringLiteral("'%1' is a word too many%2")
                .arg(positional[wanted],
                    QLatin1String(split->options.empty() ? "" : "; a time of several words goes in quotes")));
    if (positional.size() < wanted)
        return Problem(QStringLiteral("'%1' takes %2")
                           .arg(change,
                               QLatin1String(add ? "a channel: add CH --on WHEN --off WHEN"
                                                 : "a channel and a point: CH N")));
    const auto channel = ParseChannel(positional[0], problem);
    if (!channel)
        return Problem(problem);
    std::optional<int> index;
    // For "add" the index stays unset until an empty point is found or made below.
    if (!add && !(index = ParseIndex(positional[1], table, problem)))
        return Problem(problem);

    PointChange result { table, {}, {} };
    auto &points = result.Table.Channels[static_cast<std::size_t>(*channel)];
    if (clear) {
        if (!split->options.empty())
            return Problem(QStringLiteral("%1 does not go with 'clear'").arg(split->options.begin()->first));
        points[static_cast<std::size_t>(*index)] = SwitchPoint {};
        // Removing the index shifts later points down by one in all channels: after clearing the
        // last use of point 2 of 3, the old point 3 is point 2. Numbers from an earlier listing
        // may then no longer fit.
        if (result.Table.PointCount() > 1 && IndexEmpty(result.Table, *index)) {
            for (auto &each : result.Table.Channels)
                each.erase(each.begin() + *index);
        }
        return result;
    }
    // Even "set" needs both times, because the point is replaced as a whole. For "add" this comes
    // before the search for room, so bad words are reported ahead of a full table.
    const auto point = ReadPoint(change, *split, problem);
    if (!point)
        return Problem(problem);
    if (add) {
        const auto empty = std::find_if(points.begin(), points.end(), IsEmpty);
        // Taken before the channels grow, because emplace_back can invalidate the iterator. With
        // no empty point this equals the old length, which is the index of the point about to be
        // appended: four used points give index 4.
        index = static_cast<int>(empty - points.begin());
        if (empty == points.end()) {
            if (result.Table.PointCount() >= MaxPointCount) {
                // Nothing has been changed at this point, so the refusal carries the table as it
                // was.
                result.Refusal = QStringLiteral("channel %1 has no empty point, and a table holds at most %2")
                                     .arg(*channel + 1)
                                     .arg(MaxPointCount);
                return result;
            }
            // All channels get an empty point, not just this one, so that an index exists in each
            // of them. The reference points stays valid, as it names the channel and not its
            // elements.
            for (auto &each : result.Table.Channels)
                each.emplace_back();
        }
    }
    points[static_cast<std::size_t>(*index)] = *point;
    return result;
}
