// The state a switch clock run starts in: each channel as the latest earlier
// second at which one of its points matches left it.

#include "ReferenceClock.h"
#include "SwTestHelpers.h"
#include "swclock/core/Schedule.h"
#include "swclock/core/SwCalendar.h"

#include <QRandomGenerator>
#include <QTest>

// SwitchPoint needs no declaration here, since points reach the rows only inside a SwitchTable.
Q_DECLARE_METATYPE(ClockTime)
Q_DECLARE_METATYPE(SwitchTable)

namespace {
// A table whose channel c holds the given points (padded with empty ones).
SwitchTable Table(const std::vector<std::pair<int, SwitchPoint>> &points)
{
    // Works in two passes: the first counts the points of each channel, the second places them in
    // the order given. All channels get the same length, that of the fullest one and at least 1,
    // so two points on channel 0 give every channel two slots.
    SwitchTable table;
    std::array<std::size_t, ChannelCount> used {};
    for (const auto &[channel, point] : points)
        ++used[channel];
    const std::size_t count = std::max<std::size_t>(1, *std::max_element(used.begin(), used.end()));
    for (auto &channel : table.Channels)
        channel.assign(count, SwitchPoint {});
    // The counters start again from zero because they now serve as the next free slot of each
    // channel.
    used.fill(0);
    for (const auto &[channel, point] : points)
        table.Channels[channel][used[channel]++] = point;
    return table;
}

// What a runner that had been running all along would hold just before
// second: found by walking back second by second, at most days back.
std::uint8_t WalkedBack(const SwitchTable &table, const ClockTime &second, int days)
{
    // A channel with no match in the whole span keeps its bit at 0, that is, off.
    std::uint8_t pattern = 0;
    const std::int64_t limit = WallSeconds(second);
    for (int c = 0; c < ChannelCount; ++c) {
        // Holds channel c alone, with the others filled with empty points, so the pattern computed
        // from it can have no bit but that of c.
        SwitchTable one;
        for (auto &channel : one.Channels)
            channel.assign(table.PointCount(), SwitchPoint {});
        one.Channels[c] = table.Channels[c];
        // Empty points never match, so walking back through every second of the span would find
        // nothing.
        if (std::all_of(one.Channels[c].begin(), one.Channels[c].end(),
                [](const SwitchPoint &p) { return IsEmpty(p); }))
            continue;
        // Begins one second before the start, as the start second itself is still to be run and
        // must not count.
        for (std::int64_t t = limit - 1; t >= limit - days * SecondsPerDay; --t) {
            const ClockTime time = FromWallSeconds(t);
            const int weekday = WeekdayOf(time.Year, time.Month, time.Day);
            bool matched = false;
            for (const SwitchPoint &p : one.Channels[c])
                matched = matched
                    || (!IsEmpty(p)
                        && (Reference::OnTimeMatches(p, time, weekday)
                            || Reference::OffTimeMatches(p, time, weekday)));
            if (matched) {
                // Starting from 0 is enough: in a matching second the last on or off to act fixes
                // the bit, whatever it was before. Seconds further back cannot change it, hence
                // the break.
                pattern |= Reference::SwitchSecond(one, 0, time, weekday, {});
                break;
            }
        }
    }
    return pattern;
}
} // namespace

class TestSwStartState : public QObject {
    Q_OBJECT
private slots:
    void wallSecondsRoundTrip()
    {
        // The moments sit at edges: the end of a leap day, the last second before 1970, and 1
        // March of 2100, which has no 29 February.
        for (const ClockTime &t : { At(1970, 1, 1, 0, 0, 0), At(2000, 2, 29, 23, 59, 59),
                 At(2024, 12, 31, 12, 0, 1), At(1969, 12, 31, 23, 59, 59), At(2100, 3, 1, 0, 0, 0) }) {
            QCOMPARE(FromWallSeconds(WallSeconds(t)), t);
            ClockTime next = t;
            IncSecond(next);
            // Ties the two ways of counting together: a carry into the next day, month or year by
            // IncSecond has to be exactly one wall second.
            QCOMPARE(WallSeconds(next), WallSeconds(t) + 1);
        }
    }

    void stateBefore_data()
    {
        QTest::addColumn<SwitchTable>("table");
        QTest::addColumn<ClockTime>("start");
        QTest::addColumn<int>("pattern");

        // 3 June 2024 is a Monday.
        const SwitchPoint day = Point({ 0, 0, 8, 0, 0, 0, 0, 20, 0, 0 });
        QTest::newRow("08-20, started at noon: on")
            << Table({ { 0, day } }) << At(2024, 6, 3, 12, 0, 0) << 0x01;
        QTest::newRow("08-20, started at 21:00: off")
            << Table({ { 0, day } }) << At(2024, 6, 3, 21, 0, 0) << 0;
        // The latest match is the off-time at 20:00 on 2 June, so the search has to cross
        // midnight.
        QTest::newRow("08-20, started at 07:00: off since yesterday")
            << Table({ { 0, day } }) << At(2024, 6, 3, 7, 0, 0) << 0;
        QTest::newRow("the start second itself does not count")
            << Table({ { 0, day } }) << At(2024, 6, 3, 8, 0, 0) << 0;
        // The off-time at 20:00:00 is the start second and is left out, so the on-time at 08:00
        // still decides.
        QTest::newRow("the second before it does")
            << Table({ { 0, day } }) << At(2024, 6, 3, 20, 0, 0) << 0x01;
        // Channels 0 and 3 are on since 08:00, giving 0x01 + 0x08 = 0x09. Channel 7 last switched
        // off at 14:00 the day before.
        QTest::newRow("every channel on its own")
            << Table({ { 0, day }, { 3, day }, { 7, Point({ 0, 0, 13, 0, 0, 0, 0, 14, 0, 0 }) } })
            << At(2024, 6, 3, 12, 0, 0) << 0x09;
        QTest::newRow("on and off in one second leaves off")
            << Table({ { 2, Point({ 0, 0, 9, 0, 0, 0, 0, 9, 0, 0 }) } }) << At(2024, 6, 3, 12, 0, 0) << 0;
        // 08-12 and 10-11 on one channel: the runner switches off at 11:00.
        QTest::newRow("the latest switching decides, not the widest span")
            << Table({ { 0, day }, { 0, Point({ 0, 0, 10, 0, 0, 0, 0, 11, 0, 0 }) } })
            << At(2024, 6, 3, 11, 30, 0) << 0;
        // At 09:00:00 the first point switches off and the second on, so the channel stays on. The
        // next row swaps the two points and ends off.
        QTest::newRow("points in index order: off then on in one second")
            << Table({ { 0, Point({ 0, 0, 7, 0, 0, 0, 0, 9, 0, 0 }) },
                   { 0, Point({ 0, 0, 9, 0, 0, 0, 0, 10, 0, 0 }) } })
            << At(2024, 6, 3, 9, 30, 0) << 0x01;
        QTest::newRow("points in index order: on then off in one second")
            << Table({ { 0, Point({ 0, 0, 9, 0, 0, 0, 0, 10, 0, 0 }) },
                   { 0, Point({ 0, 0, 7, 0, 0, 0, 0, 9, 0, 0 }) } })
            << At(2024, 6, 3, 9, 30, 0) << 0;

        const SwitchPoint hourly = Hourly(0, 0, 30, 0);
        QTest::newRow("every hour, first half: on")
            << Table({ { 1, hourly } }) << At(2024, 6, 3, 10, 15, 0) << 0x02;
        QTest::newRow("every hour, second half: off")
            << Table({ { 1, hourly } }) << At(2024, 6, 3, 10, 45, 0) << 0;
        // The on-time at 00:00:00 is the latest match. If hour 0 were left out of the wildcard,
        // 23:30 the day before would decide and the channel would be off.
        QTest::newRow("every hour, midnight counts")
            << Table({ { 1, hourly } }) << At(2024, 6, 3, 0, 10, 0) << 0x02;

        // Monday 08:00 to Friday 18:00.
        const SwitchPoint week = Point({ 0, 2, 8, 0, 0, 0, 6, 18, 0, 0 });
        // Days 2 and 6 are Monday and Friday. On Wednesday the latest match is Monday 08:00,
        // nearly two days back.
        QTest::newRow("working week, Wednesday: on")
            << Table({ { 4, week } }) << At(2024, 6, 5, 3, 0, 0) << 0x10;
        QTest::newRow("working week, Saturday: off")
            << Table({ { 4, week } }) << At(2024, 6, 8, 12, 0, 0) << 0;
        // The latest match is Friday 31 May at 18:00, in the previous week and the previous month.
        QTest::newRow("working week, Monday 07:59: off")
            << Table({ { 4, week } }) << At(2024, 6, 3, 7, 59, 59) << 0;

        // On at 08:00 on Mondays in March; off at midnight of every day of April.
        const SwitchPoint march = Point({ 3, 2, 8, 0, 0, 4, 0, 0, 0, 0 });
        QTest::newRow("March Mondays, in June: off by April")
            << Table({ { 5, march } }) << At(2024, 6, 3, 12, 0, 0) << 0;
        // Midnight of 1 April is the start second and does not count yet, which leaves Monday 25
        // March 08:00 as the latest match. One second later the off-time counts.
        QTest::newRow("March Mondays, 1 April 00:00:00: still on")
            << Table({ { 5, march } }) << At(2024, 4, 1, 0, 0, 0) << 0x20;
        QTest::newRow("March Mondays, 1 April 00:00:01: off")
            << Table({ { 5, march } }) << At(2024, 4, 1, 0, 0, 1) << 0;
        // Hour 25 is neither an hour nor the wildcard, so this off-time never matches. The latest
        // on-time is 25 March 2024 at 08:00, 340 days before the start.
        QTest::newRow("March Mondays, looked for most of a year back")
            << Table({ { 5, Point({ 3, 2, 8, 0, 0, 3, 0, 25, 0, 0 }) } }) << At(2025, 2, 28, 12, 0, 0)
            << 0x20;
        // The latest match is 29 February 2024 at 08:00, so the search must cross the year and
        // find the leap day's month.
        QTest::newRow("February, every day, seen from January: last year's")
            << Table({ { 6, Point({ 2, 0, 8, 0, 0, 2, 0, 25, 0, 0 }) } }) << At(2025, 1, 15, 0, 0, 0) << 0x40;

        QTest::newRow("an on-time that never matches: off")
            << Table({ { 0, Point({ 0, 0, 24, 0, 0, 0, 0, 10, 0, 0 }) } }) << At(2024, 6, 3, 12, 0, 0) << 0;
        // The first point has only a working off-time, at 10:00, and the second only a working
        // on-time, at 09:00. They share one channel, so one point can end what the other began: on
        // at 09:30, off at 10:30.
        QTest::newRow("an off-time alone switches nothing on")
            << Table({ { 0, Point({ 0, 0, 24, 0, 0, 0, 0, 10, 0, 0 }) },
                   { 0, Point({ 0, 0, 9, 0, 0, 0, 0, 25, 0, 0 }) } })
            << At(2024, 6, 3, 9, 30, 0) << 0x01;
        QTest::newRow("the off-time decides once it is the later")
            << Table({ { 0, Point({ 0, 0, 24, 0, 0, 0, 0, 10, 0, 0 }) },
                   { 0, Point({ 0, 0, 9, 0, 0, 0, 0, 25, 0, 0 }) } })
            << At(2024, 6, 3, 10, 30, 0) << 0;
        QTest::newRow("day 9 never matches")
            << Table({ { 0, Point({ 0, 9, 8, 0, 0, 0, 9, 20, 0, 0 }) } }) << At(2024, 6, 3, 12, 0, 0) << 0;
        // Only the on-time is out of range; the off-time at 20:00 still matches and leaves the
        // channel off.
        QTest::newRow("minute 60 never matches")
            << Table({ { 0, Point({ 0, 0, 8, 60, 0, 0, 0, 20, 0, 0 }) } }) << At(2024, 6, 3, 12, 0, 0) << 0;
        QTest::newRow("empty points: all off") << Table({}) << At(2024, 1, 1, 0, 0, 1) << 0;
    }
    void stateBefore()
    {
        QFETCH(SwitchTable, table);
        QFETCH(ClockTime, start);
        QFETCH(int, pattern);
        QCOMPARE(int(Schedule(table, Schedule::NoExtras(), QTimeZone::utc()).StateBefore(start)), pattern);
    }

    // Random tables of wildcard-rich points against a runner's view, found
    // second by second.
    void agreesWithSecondBySecond()
    {
        // The fixed seed makes every run draw the same tables, so a failure can be repeated.
        QRandomGenerator random(20240603);
        // Values listed more than once are drawn more often: 0 fills three of the seven places for
        // OnDay, so wildcards are common.
        const auto pick = [&](std::initializer_list<int> values) {
            return *(values.begin() + random.bounded(static_cast<int>(values.size())));
        };
        for (int round = 0; round < 40; ++round) {
            std::vector<std::pair<int, SwitchPoint>> points;
            for (int c = 0; c < ChannelCount; ++c) {
                // The bound is exclusive, so a channel gets 0 to 3 points and some channels stay
                // empty.
                const int count = random.bounded(4);
                for (int k = 0; k < count; ++k) {
                    SwitchPoint p;
                    // On and off fields are drawn independently, so some on-times have a wildcard
                    // without its partner and never match. The months keep their default, which
                    // ties no point to a part of the year.
                    p.OnDay = static_cast<std::uint16_t>(pick({ 0, 0, 0, 1, 2, 5, 7 }));
                    p.OffDay = static_cast<std::uint16_t>(pick({ 0, 0, 0, 2, 6 }));
                    p.OnHour = static_cast<std::uint16_t>(pick({ 24, 24, 0, 7, 12, 23 }));
                    p.OffHour = static_cast<std::uint16_t>(pick({ 24, 24, 1, 7, 18 }));
                    p.OnMinute = static_cast<std::uint16_t>(pick({ 0, 15, 59 }));
                    p.OffMinute = static_cast<std::uint16_t>(pick({ 0, 15, 30 }));
                    p.OnSecond = static_cast<std::uint16_t>(pick({ 0, 30 }));
                    p.OffSecond = static_cast<std::uint16_t>(pick({ 0, 30 }));
                    points.emplace_back(c, p);
                }
            }
            const SwitchTable table = Table(points);
            // Any second of the two weeks from Monday 3 June 00:00:00 can be the start, so every
            // weekday and time of day is possible.
            ClockTime start
                = FromWallSeconds(WallSeconds(At(2024, 6, 3, 0, 0, 0)) + random.bounded(14 * 86400));
            // Eight days back are enough because no month is set: a point bound to a weekday
            // matches again after seven days, so what is not found in that span never matches.
            // Points with months would need a longer walk.
            QCOMPARE(int(Schedule(table, Schedule::NoExtras(), QTimeZone::utc()).StateBefore(start)),
                int(WalkedBack(table, start, 8)));
        }
    }
};

// The tests need no GUI, so this main creates only a QCoreApplication.
QTEST_GUILESS_MAIN(TestSwStartState)
#include "tst_swstartstate.moc"
