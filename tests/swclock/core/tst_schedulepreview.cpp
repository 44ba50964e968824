// The switchings and on-times worked out ahead against the runner itself,
// driven second by second through a week by a clock the test moves, in
// Europe/Berlin across both changes of summer time.

#include "FakeLocalClock.h"
#include "SwTestHelpers.h"
#include "TestSupport.h"
#include "swclock/core/SchedulePreview.h"
#include "swclock/core/SwPlayerThread.h"
#include "swclock/core/WeekPicture.h"

#include <QDateTime>
#include <QTest>

Q_DECLARE_METATYPE(SwitchTable)
Q_DECLARE_METATYPE(ClockTime)

namespace {
const QByteArray Zone = "Europe/Berlin";

SwitchTable Table(const std::vector<std::pair<int, SwitchPoint>> &points)
{
    SwitchTable table;
    std::array<std::size_t, ChannelCount> used {};
    for (const auto &[channel, point] : points)
        ++used[static_cast<std::size_t>(channel)];
    const std::size_t count = std::max<std::size_t>(1, *std::max_element(used.begin(), used.end()));
    for (auto &channel : table.Channels)
        channel.assign(count, SwitchPoint {});
    used.fill(0);
    for (const auto &[channel, point] : points)
        table.Channels[static_cast<std::size_t>(channel)][used[static_cast<std::size_t>(channel)]++] = point;
    return table;
}

// Every day at h:m:s on and at h2:m2:s2 off.
SwitchPoint Daily(int h, int m, int s, int h2, int m2, int s2)
{
    return Point({ 0, 0, h, m, s, 0, 0, h2, m2, s2 });
}

// The runner itself: started at the real instant of the local time from and
// ticked through every real second until the local clock has passed until,
// each second read half a second in. Every hand-over is compared with the
// one before (the first with the state the runner starts from); each changed channel is a switching at the
// clock's time then.
std::vector<Switching> Simulated(const SwitchTable &table, const ClockTime &from, const ClockTime &until)
{
    const QTimeZone zone(Zone);
    const QDateTime start(
        QDate(from.Year, from.Month, from.Day), QTime(from.Hour, from.Minute, from.Second), zone);
    const std::int64_t end = WallSeconds(until);
    FakeLocalClock clock;
    TSwPlayerThread runner(table, clock);
    std::vector<Switching> result;
    std::uint8_t last = 0;
    ClockTime shown;
    runner.SetOutput([&](const TClockOutput &out) {
        {
            for (int c = 0; c < ChannelCount; ++c) {
                const auto bit = static_cast<std::uint8_t>(1u << c);
                if ((last ^ out.Pattern) & bit)
                    result.push_back({ shown, c, (out.Pattern & bit) != 0 });
            }
        }
        last = out.Pattern;
    });
    std::int64_t utc = start.toSecsSinceEpoch();
    clock.Set(LocalTimeAt(utc, 500'000'000));
    runner.Start();
    // What the runner starts from; a switching in the first second shows against it.
    last = runner.ClockPattern();
    for (;; ++utc) {
        const LocalTime now = LocalTimeAt(utc, 500'000'000);
        if (WallSeconds(now.Time) >= end)
            break;
        clock.Set(now);
        shown = now.Time;
        while (runner.Tick().count() == 0) { }
    }
    return result;
}

QString Lines(const std::vector<Switching> &list)
{
    QStringList lines;
    for (const Switching &s : list)
        lines << QStringLiteral("%1 %2 %3")
                     .arg(FormatClockTime(s.Time))
                     .arg(s.Channel + 1)
                     .arg(s.On ? "on" : "off");
    return lines.join(QLatin1Char('\n'));
}
} // namespace

class TestSchedulePreview : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { qputenv("TZ", Zone); }

    void matchesTheRunner_data()
    {
        QTest::addColumn<SwitchTable>("table");
        QTest::addColumn<ClockTime>("from");

        const SwitchTable mixed = Table({
            { 0, Daily(8, 0, 0, 17, 0, 0) },
            { 1, Hourly(0, 0, 0, 30) },
            // Mondays only: on 06:15, off Monday 07:00.
            { 2, Point({ 0, 2, 6, 15, 0, 0, 2, 7, 0, 0 }) },
            // On and off in the same second: on, then off again; nothing shows.
            { 3, Daily(12, 0, 0, 12, 0, 0) },
            // A second point switches the channel back on in the second the first switches it off.
            { 4, Daily(9, 0, 0, 10, 0, 0) },
            { 4, Daily(10, 0, 0, 11, 0, 0) },
            // An on-time of a channel that is on already.
            { 5, Daily(13, 0, 0, 15, 0, 0) },
            { 5, Daily(14, 0, 0, 16, 0, 0) },
            // An every-month on-time whose off-time names a month counts only in that month.
            { 6, Point({ 0, 0, 20, 0, 0, 3, 0, 21, 0, 0 }) },
        });
        QTest::newRow("wildcards and order, an ordinary week") << mixed << At(2026, 6, 8, 7, 59, 58);
        QTest::newRow("spring forward") << mixed << At(2026, 3, 26, 0, 0, 0);

        const SwitchTable summerTime = Table({
            // Inside the skipped hour: on and off again before the clock shows 03:00.
            { 0, Daily(2, 10, 0, 2, 50, 0) },
            // On inside the skipped hour: on at 03:00:00.
            { 1, Daily(2, 30, 0, 4, 0, 0) },
            // Off inside it.
            { 2, Daily(1, 0, 0, 2, 20, 0) },
            // In the hour that comes twice in autumn: once only.
            { 3, Daily(2, 30, 0, 2, 40, 0) },
            { 4, Hourly(59, 59, 0, 1) },
        });
        QTest::newRow("spring forward, the skipped hour") << summerTime << At(2026, 3, 27, 12, 0, 0);
        QTest::newRow("fall back, the hour twice") << summerTime << At(2026, 10, 23, 12, 0, 0);
    }

    void matchesTheRunner()
    {
        QFETCH(SwitchTable, table);
        QFETCH(ClockTime, from);
        TemporarySettings settings;
        const QTimeZone zone(Zone);
        const ClockTime until = FromWallSeconds(WallSeconds(from) + 7 * SecondsPerDay);

        std::vector<Switching> ahead;
        ForEachSwitching(table, from, 7 * SecondsPerDay, zone, [&](const Switching &s) {
            ahead.push_back(s);
            return true;
        });
        const std::vector<Switching> simulated = Simulated(table, from, until);
        QVERIFY(!simulated.empty());
        QCOMPARE(Lines(ahead), Lines(simulated));

        // The first few: the same, and no more.
        QCOMPARE(Lines(NextSwitchings(table, from, 5, zone)),
            Lines(std::vector<Switching>(simulated.begin(), simulated.begin() + 5)));
    }

    void skippedHourSwitchingsShowAtItsEnd()
    {
        // A fixed reading of the case above, so that both sides cannot be wrong together.
        const SwitchTable table
            = Table({ { 0, Daily(2, 10, 0, 2, 50, 0) }, { 1, Daily(2, 30, 0, 4, 0, 0) } });
        QCOMPARE(Lines(NextSwitchings(table, At(2026, 3, 29, 0, 0, 0), 3, QTimeZone(Zone))),
            QStringLiteral("2026-03-29 03:00:00 2 on\n2026-03-29 04:00:00 2 off\n2026-03-30 02:10:00 1 on"));
    }

    void onIntervalsAreCutAtTheWeek()
    {
        // On since before the week, a skipped-hour start, an interval past the end.
        const SwitchTable table = Table({
            { 0, Point({ 0, 1, 22, 0, 0, 0, 2, 6, 0, 0 }) }, // Sunday 22:00 to Monday 06:00
            { 1, Daily(2, 30, 0, 4, 0, 0) },
        });
        const auto intervals = OnIntervals(table, At(2026, 3, 23, 15, 0, 0), 7, QTimeZone(Zone));
        QStringList text;
        for (const OnInterval &on : intervals)
            text << QStringLiteral("%1 %2 %3")
                        .arg(on.Channel + 1)
                        .arg(FormatClockTime(on.Start), FormatClockTime(on.End));
        QCOMPARE(text.first(), QStringLiteral("1 2026-03-23 00:00:00 2026-03-23 06:00:00"));
        QCOMPARE(text[1], QStringLiteral("1 2026-03-29 22:00:00 2026-03-30 00:00:00"));
        QVERIFY(text.contains(QStringLiteral("2 2026-03-29 03:00:00 2026-03-29 04:00:00")));
        QCOMPARE(text.size(), 2 + 7);

        const QString svg = WeekSvg(intervals, At(2026, 3, 23), 7, {}, At(2026, 3, 24, 12, 0, 0));
        QCOMPARE(svg.count(QStringLiteral("class=\"bar\"")), 9);
        QVERIFY(svg.contains(
            QStringLiteral("data-start=\"2026-03-29 03:00:00\" data-end=\"2026-03-29 04:00:00\"")));
        QVERIFY(svg.contains(QStringLiteral("class=\"now\"")));
        QVERIFY(svg.contains(QStringLiteral("Mon 03-23")));
    }

    void clockTimesAreReadStrictly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("read"); // empty: refused
        QTest::newRow("full") << "2026-03-29 02:30:00"
                              << "2026-03-29 02:30:00";
        QTest::newRow("date") << "2024-02-29"
                              << "2024-02-29 00:00:00";
        QTest::newRow("no leap day") << "2026-02-29"
                                     << "";
        QTest::newRow("hour 24") << "2026-01-01 24:00:00"
                                 << "";
        QTest::newRow("words") << "tomorrow"
                               << "";
    }

    void clockTimesAreReadStrictly()
    {
        QFETCH(QString, text);
        QFETCH(QString, read);
        ClockTime time;
        const bool ok = ParseClockTime(text, time);
        QCOMPARE(ok ? FormatClockTime(time) : QString(), read);
    }
};

QTEST_GUILESS_MAIN(TestSchedulePreview)
#include "tst_schedulepreview.moc"
