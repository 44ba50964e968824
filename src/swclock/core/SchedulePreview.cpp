#include "swclock/core/SchedulePreview.h"

#include "swclock/core/SwPlayerThread.h"

#include <QDateTime>
#include <QRegularExpression>
#include <algorithm>
#include <array>

namespace {

// The times within an hour (minute * 60 + second) at which some point of the
// table may switch: the on- and off-tests compare minute and second without
// wildcards, so no other second of any hour can change a channel.
std::vector<int> CandidateOffsets(const SwitchTable &table)
{
    std::array<bool, 3600> used {};
    for (const auto &points : table.Channels) {
        for (const SwitchPoint &p : points) {
            if (IsEmpty(p))
                continue;
            if (p.OnMinute < 60 && p.OnSecond < 60)
                used[p.OnMinute * 60 + p.OnSecond] = true;
            if (p.OffMinute < 60 && p.OffSecond < 60)
                used[p.OffMinute * 60 + p.OffSecond] = true;
        }
    }
    std::vector<int> offsets;
    for (int i = 0; i < 3600; ++i) {
        if (used[static_cast<std::size_t>(i)])
            offsets.push_back(i);
    }
    return offsets;
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    const std::int64_t q = a / b;
    return q * b > a ? q - 1 : q;
}

} // namespace

std::vector<ClockGap> ClockGaps(const QTimeZone &zone, std::int64_t fromWall, std::int64_t untilWall)
{
    std::vector<ClockGap> gaps;
    if (!zone.isValid() || !zone.hasTransitions())
        return gaps;
    // Wall time is UTC plus at most 14 hours either way.
    constexpr std::int64_t Margin = 15 * 3600;
    const QDateTime from = QDateTime::fromSecsSinceEpoch(fromWall - Margin, QTimeZone::utc());
    const QDateTime until = QDateTime::fromSecsSinceEpoch(untilWall + Margin, QTimeZone::utc());
    for (const QTimeZone::OffsetData &t : zone.transitions(from, until)) {
        const std::int64_t at = t.atUtc.toSecsSinceEpoch();
        const int before = zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(at - 1, QTimeZone::utc()));
        const int after = t.offsetFromUtc;
        if (after <= before)
            continue;
        const ClockGap gap { at + before, at + after };
        if (gap.End > fromWall && gap.Start < untilWall)
            gaps.push_back(gap);
    }
    return gaps;
}

void ForEachSwitching(const SwitchTable &table, const ClockTime &from, std::int64_t seconds,
    const QTimeZone &zone, const std::function<bool(const Switching &)> &found)
{
    const std::int64_t start = WallSeconds(from);
    const std::int64_t until = start + seconds;
    const std::vector<int> offsets = CandidateOffsets(table);
    const std::vector<ClockGap> gaps = ClockGaps(zone, start, until);
    // The second at which the runner writes what second s switched.
    const auto writtenAt = [&gaps](std::int64_t s) {
        for (const ClockGap &gap : gaps) {
            if (s >= gap.Start && s < gap.End)
                return gap.End;
        }
        return s;
    };

    std::uint8_t pattern = StateBefore(table, from);
    // Seconds that the runner writes together form one group: the pattern
    // before the group and the second of its write.
    std::uint8_t groupBefore = pattern;
    std::int64_t groupAt = -1;
    bool going = true;
    const auto flush = [&] {
        if (groupAt < 0)
            return;
        const ClockTime time = FromWallSeconds(groupAt);
        for (int c = 0; c < ChannelCount && going; ++c) {
            const auto bit = static_cast<std::uint8_t>(1u << c);
            if ((groupBefore ^ pattern) & bit)
                going = found(Switching { time, c, (pattern & bit) != 0 });
        }
        groupAt = -1;
    };

    for (std::int64_t hour = FloorDiv(start, 3600) * 3600; hour < until && going; hour += 3600) {
        for (const int offset : offsets) {
            const std::int64_t s = hour + offset;
            if (s < start)
                continue;
            if (s >= until)
                break;
            const ClockTime time = FromWallSeconds(s);
            const std::uint8_t before = pattern;
            const std::uint8_t after
                = SwitchSecond(table, pattern, time, WeekdayOf(time.Year, time.Month, time.Day), {});
            if (after == before)
                continue;
            const std::int64_t at = writtenAt(s);
            if (at != groupAt) {
                flush();
                if (!going)
                    return;
                groupBefore = before;
                groupAt = at;
            }
            pattern = after;
        }
    }
    if (going)
        flush();
}

std::vector<Switching> NextSwitchings(
    const SwitchTable &table, const ClockTime &from, int count, const QTimeZone &zone)
{
    std::vector<Switching> result;
    if (count <= 0)
        return result;
    ForEachSwitching(table, from, LookBackDays * SecondsPerDay, zone, [&](const Switching &s) {
        result.push_back(s);
        return static_cast<int>(result.size()) < count;
    });
    return result;
}

std::vector<OnInterval> OnIntervals(
    const SwitchTable &table, const ClockTime &from, int days, const QTimeZone &zone)
{
    ClockTime dayStart = from;
    dayStart.Hour = dayStart.Minute = dayStart.Second = 0;
    const std::int64_t start = WallSeconds(dayStart);
    const std::int64_t end = start + days * SecondsPerDay;
    std::array<std::vector<OnInterval>, ChannelCount> byChannel;
    std::array<std::int64_t, ChannelCount> onSince {};
    const std::uint8_t initial = StateBefore(table, dayStart);
    for (int c = 0; c < ChannelCount; ++c)
        onSince[static_cast<std::size_t>(c)] = (initial & (1u << c)) ? start : -1;
    ForEachSwitching(table, dayStart, end - start, zone, [&](const Switching &s) {
        auto &since = onSince[static_cast<std::size_t>(s.Channel)];
        if (s.On) {
            since = WallSeconds(s.Time);
        } else if (since >= 0) {
            byChannel[static_cast<std::size_t>(s.Channel)].push_back(
                { s.Channel, FromWallSeconds(since), s.Time });
            since = -1;
        }
        return true;
    });
    std::vector<OnInterval> result;
    for (int c = 0; c < ChannelCount; ++c) {
        auto &list = byChannel[static_cast<std::size_t>(c)];
        if (onSince[static_cast<std::size_t>(c)] >= 0)
            list.push_back(
                { c, FromWallSeconds(onSince[static_cast<std::size_t>(c)]), FromWallSeconds(end) });
        result.insert(result.end(), list.begin(), list.end());
    }
    return result;
}

QString FormatClockTime(const ClockTime &t)
{
    return QStringLiteral("%1-%2-%3 %4:%5:%6")
        .arg(t.Year, 4, 10, QLatin1Char('0'))
        .arg(t.Month, 2, 10, QLatin1Char('0'))
        .arg(t.Day, 2, 10, QLatin1Char('0'))
        .arg(t.Hour, 2, 10, QLatin1Char('0'))
        .arg(t.Minute, 2, 10, QLatin1Char('0'))
        .arg(t.Second, 2, 10, QLatin1Char('0'));
}

bool ParseClockTime(const QString &text, ClockTime &time)
{
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})(?:[ T](\\d{2}):(\\d{2})(?::(\\d{2}))?)?$"));
    const auto match = form.match(text.trimmed());
    if (!match.hasMatch())
        return false;
    ClockTime t;
    t.Year = static_cast<std::uint16_t>(match.captured(1).toUInt());
    t.Month = static_cast<std::uint16_t>(match.captured(2).toUInt());
    t.Day = static_cast<std::uint16_t>(match.captured(3).toUInt());
    t.Hour = static_cast<std::uint16_t>(match.captured(4).toUInt());
    t.Minute = static_cast<std::uint16_t>(match.captured(5).toUInt());
    t.Second = static_cast<std::uint16_t>(match.captured(6).toUInt());
    if (t.Year < 1970 || t.Month < 1 || t.Month > 12 || t.Day < 1 || t.Hour > 23 || t.Minute > 59
        || t.Second > 59)
        return false;
    const int length = t.Month == 2 && LeapYear(t.Year) ? 29 : MonthLengths[t.Month - 1];
    if (t.Day > length)
        return false;
    time = t;
    return true;
}
