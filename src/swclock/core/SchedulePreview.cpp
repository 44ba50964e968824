/*
 * Looks ahead in a schedule and reports the changes the relays would really make. The core is a
 * walk over the day plans that starts from the state just before the first second, carries the
 * pattern along and passes each net change to a callback, which stops the walk by returning false.
 * Switchings in wall time that a clock change skips are moved to the end of the gap and reported
 * as one write. The lists of next switchings and of on-intervals are both gathered through this
 * walk. Two helpers turn clock times into text and back.
 */
#include "swclock/core/SchedulePreview.h"

#include <QDateTime>
#include <QRegularExpression>
#include <algorithm>
#include <array>

namespace {

// Division in C++ rounds toward zero, which would put a second before 1970 into the wrong day: -1
// / 86400 is 0, but this gives -1. b must be positive.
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
    // The wall seconds are read as if they were UTC, so the search is widened by the margin and
    // the exact overlap is tested per gap below.
    const QDateTime from = QDateTime::fromSecsSinceEpoch(fromWall - Margin, QTimeZone::utc());
    const QDateTime until = QDateTime::fromSecsSinceEpoch(untilWall + Margin, QTimeZone::utc());
    for (const QTimeZone::OffsetData &t : zone.transitions(from, until)) {
        const std::int64_t at = t.atUtc.toSecsSinceEpoch();
        const int before = zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(at - 1, QTimeZone::utc()));
        const int after = t.offsetFromUtc;
        // Only a forward change skips wall time; a backward one repeats it and leaves no gap.
        if (after <= before)
            continue;
        // A change at 01:00 UTC from +1 to +2 hours gives the gap 02:00 to 03:00 in wall time. End
        // itself exists, so it is not part of the gap.
        const ClockGap gap { at + before, at + after };
        if (gap.End > fromWall && gap.Start < untilWall)
            gaps.push_back(gap);
    }
    return gaps;
}

void ForEachSwitching(const Schedule &schedule, const ClockTime &from, std::int64_t seconds,
    const std::function<bool(const Switching &)> &found)
{
    const std::int64_t start = WallSeconds(from);
    const std::int64_t until = start + seconds;
    const std::vector<ClockGap> gaps = ClockGaps(schedule.Zone(), start, until);
    // The second at which the runner writes what second s switched.
    const auto writtenAt = [&gaps](std::int64_t s) {
        for (const ClockGap &gap : gaps) {
            if (s >= gap.Start && s < gap.End)
                return gap.End;
        }
        return s;
    };

    // Excludes the second from itself, so a switching exactly then is still reported.
    std::uint8_t pattern = schedule.StateBefore(from);
    // Seconds that the runner writes together form one group: the pattern
    // before the group and the second of its write.
    std::uint8_t groupBefore = pattern;
    // -1 means that no group is open.
    std::int64_t groupAt = -1;
    bool going = true;
    const auto flush = [&] {
        if (groupAt < 0)
            return;
        const ClockTime time = FromWallSeconds(groupAt);
        for (int c = 0; c < ChannelCount && going; ++c) {
            const auto bit = static_cast<std::uint8_t>(1u << c);
            // Compares only the two ends of the group: a channel switched on at 02:10 and off at
            // 02:40 inside a gap from 02:00 to 03:00 is back where it was and not reported.
            if ((groupBefore ^ pattern) & bit)
                going = found(Switching { time, c, (pattern & bit) != 0 });
        }
        groupAt = -1;
    };

    // The seconds of a day at which some channel switches, in time order.
    std::vector<std::int32_t> daySeconds;
    for (std::int64_t day = FloorDiv(start, SecondsPerDay); day * SecondsPerDay < until && going; ++day) {
        const std::int64_t dayStart = day * SecondsPerDay;
        daySeconds.clear();
        {
            // The reference holds only until another day is worked out, so the seconds are copied
            // out before SwitchSecond asks the schedule again.
            const DayPlan &plan = schedule.Day(day);
            for (const auto &list : plan.Channels) {
                for (const PlannedSwitch &p : list)
                    daySeconds.push_back(p.Second);
            }
        }
        std::sort(daySeconds.begin(), daySeconds.end());
        // std::unique removes only neighbours that are equal, hence the sort before it. One
        // SwitchSecond call handles all channels of a second.
        daySeconds.erase(std::unique(daySeconds.begin(), daySeconds.end()), daySeconds.end());
        for (const std::int32_t second : daySeconds) {
            const std::int64_t s = dayStart + second;
            if (s < start)
                continue;
            if (s >= until)
                break;
            const std::uint8_t before = pattern;
            const std::uint8_t after = schedule.SwitchSecond(pattern, FromWallSeconds(s)).Pattern;
            if (after == before)
                continue;
            const std::int64_t at = writtenAt(s);
            // A switching at the very end of a gap has the same write second and joins its group.
            // flush must run before pattern takes the new value, as it reads pattern as the state
            // at the end of the old group.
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
    // The last group has no successor to flush it.
    if (going)
        flush();
}

void ForEachSwitching(const SwitchTable &table, const ClockTime &from, std::int64_t seconds,
    const QTimeZone &zone, const std::function<bool(const Switching &)> &found)
{
    // The temporary schedule lives until the call returns, and it refers to table rather than
    // copying it for its caller.
    ForEachSwitching(Schedule(table, Schedule::NoExtras(), zone), from, seconds, found);
}

std::vector<Switching> NextSwitchings(const Schedule &schedule, const ClockTime &from, int count)
{
    std::vector<Switching> result;
    // The callback adds before it counts, so a count of 0 would otherwise yield one entry.
    if (count <= 0)
        return result;
    // Looks LookBackDays ahead at most, so the result can be shorter than count.
    ForEachSwitching(schedule, from, LookBackDays * SecondsPerDay, [&](const Switching &s) {
        result.push_back(s);
        return static_cast<int>(result.size()) < count;
    });
    return result;
}

std::vector<Switching> NextSwitchings(
    const SwitchTable &table, const ClockTime &from, int count, const QTimeZone &zone)
{
    return NextSwitchings(Schedule(table, Schedule::NoExtras(), zone), from, count);
}

std::vector<OnInterval> OnIntervals(const Schedule &schedule, const ClockTime &from, int days)
{
    ClockTime dayStart = from;
    dayStart.Hour = dayStart.Minute = dayStart.Second = 0;
    const std::int64_t start = WallSeconds(dayStart);
    // These are wall seconds, so a day with a clock change also counts 86400.
    const std::int64_t end = start + days * SecondsPerDay;
    std::array<std::vector<OnInterval>, ChannelCount> byChannel;
    std::array<std::int64_t, ChannelCount> onSince {};
    // A channel already on at midnight gets an interval that begins there, as no switching will
    // announce it.
    const std::uint8_t initial = schedule.StateBefore(dayStart);
    for (int c = 0; c < ChannelCount; ++c)
        onSince[static_cast<std::size_t>(c)] = (initial & (1u << c)) ? start : -1;
    ForEachSwitching(schedule, dayStart, end - start, [&](const Switching &s) {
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
        // Still on at the end: the interval is cut off there. The result is ordered by channel,
        // then by time.
        if (onSince[static_cast<std::size_t>(c)] >= 0)
            list.push_back(
                { c, FromWallSeconds(onSince[static_cast<std::size_t>(c)]), FromWallSeconds(end) });
        result.insert(result.end(), list.begin(), list.end());
    }
    return result;
}

std::vector<OnInterval> OnIntervals(
    const SwitchTable &table, const ClockTime &from, int days, const QTimeZone &zone)
{
    return OnIntervals(Schedule(table, Schedule::NoExtras(), zone), from, days);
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
    // The time of day and its seconds are optional. A group that did not match is captured as
    // empty text and converts to 0, so "2024-03-05" means midnight.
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
    // Needs the month already checked above. time is written only after this last test, so a
    // failed parse leaves the caller's value as it was.
    if (t.Day > DaysInMonth(t.Year, t.Month))
        return false;
    time = t;
    return true;
}
