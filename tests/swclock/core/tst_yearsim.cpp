// A year of the switch clock in Berlin, with both changes of summer time and
// a 29 February: the runner writes every change on the second the preview
// names, and the state at a start agrees with what the run went through.

#include "FakeLocalClock.h"
#include "SwTestHelpers.h"
#include "TestSupport.h"
#include "swclock/core/Schedule.h"
#include "swclock/core/SchedulePreview.h"
#include "swclock/core/SwPlayerThread.h"

#include <QRandomGenerator>
#include <QTest>
#include <chrono>

using namespace std::chrono_literals;

namespace {
SwitchTable YearTable()
{
    SwitchTable table = FreshTable();
    for (auto &channel : table.Channels)
        channel.assign(5, SwitchPoint {});
    // Workdays 07:00-08:00.
    for (int weekday = 2; weekday <= 6; ++weekday)
        table.Channels[0][static_cast<std::size_t>(weekday - 2)]
            = Point({ 0, weekday, 7, 0, 0, 0, weekday, 8, 0, 0 });
    // Every hour a quarter past to a quarter to, shifted at random.
    table.Channels[1][0] = Hourly(15, 0, 45, 0);
    // Inside the hour that spring skips and autumn repeats.
    table.Channels[2][0] = Point({ 0, 0, 2, 30, 0, 0, 0, 3, 10, 0 });
    // Once a year, in February.
    table.Channels[5][0] = Point({ 2, 0, 12, 0, 0, 3, 0, 12, 0, 0 });
    return table;
}

ClockExtras YearExtras()
{
    ClockExtras extras;
    extras.Where = Location { 52.52, 13.405 };
    extras.Sun.push_back({ 3, { SunEvent::Sunset, -900 }, SunTime::Clock(23 * 3600 + 1800) });
    // Workdays from dawn to half an hour after sunrise.
    extras.Sun.push_back({ 4, { SunEvent::Dawn, 0 }, { SunEvent::Sunrise, 1800 }, 0x3e });
    // Late in summer the off falls after midnight.
    extras.Sun.push_back({ 6, SunTime::Clock(21 * 3600), { SunEvent::Sunset, 3 * 3600 } });
    extras.Holidays.push_back({ { 0, 12, 24 }, { 0, 1, 1 }, true, 0x01, 0 });
    extras.Holidays.push_back({ { 2028, 2, 28 }, { 2028, 3, 1 }, false, 0x10, 1 });
    extras.Holidays.push_back({ { 2027, 8, 2 }, { 2027, 8, 6 }, false, 0x01, 1 });
    extras.RandomMinutes[1] = 5;
    extras.RandomMinutes[3] = 10;
    extras.Seed = 0x2027'0701;
    return extras;
}

struct Write {
    std::int64_t Second = 0;
    std::uint8_t Pattern = 0;

    bool operator==(const Write &) const = default;
};

char *Describe(const Write &w)
{
    return qstrdup(qPrintable(
        QStringLiteral("%1 %2").arg(FormatClockTime(FromWallSeconds(w.Second))).arg(w.Pattern, 2, 16)));
}
} // namespace

namespace QTest {
template <> char *toString(const Write &w)
{
    return Describe(w);
}
} // namespace QTest

class TestYearSim : public QObject {
    Q_OBJECT
private slots:
    void yearInBerlin()
    {
        ZoneScope scope("Europe/Berlin");
        const QTimeZone zone("Europe/Berlin");
        const SwitchTable table = YearTable();
        const ClockExtras extras = YearExtras();
        const Schedule schedule(table, extras, zone);
        const ClockTime start = At(2027, 7, 1);
        const ClockTime end = At(2028, 7, 1);
        const std::int64_t startWall = WallSeconds(start);
        const std::int64_t endWall = WallSeconds(end);

        // What the preview says the relays do, second by second.
        const std::uint8_t initial = schedule.StateBefore(start);
        std::vector<Write> expected;
        std::uint8_t pattern = initial;
        ForEachSwitching(schedule, start, endWall - startWall, [&](const Switching &s) {
            const auto bit = static_cast<std::uint8_t>(1u << s.Channel);
            pattern = s.On ? (pattern | bit) : (pattern & static_cast<std::uint8_t>(~bit));
            const std::int64_t at = WallSeconds(s.Time);
            if (!expected.empty() && expected.back().Second == at)
                expected.back().Pattern = pattern;
            else
                expected.push_back({ at, pattern });
            return true;
        });
        QVERIFY(expected.size() > 20'000);
        const std::vector<ClockGap> gaps = ClockGaps(zone, startWall, endWall);
        QCOMPARE(gaps.size(), std::size_t(1));
        // 02:30 is skipped in spring: its on is written at 03:00 with what else came due.
        const auto atGap = std::find_if(
            expected.begin(), expected.end(), [&](const Write &w) { return w.Second == gaps[0].End; });
        QVERIFY(atGap != expected.end());

        // The real clock: local time of an instant, as the system shows it.
        TemporarySettings settings;
        std::shared_ptr<PortLog> port = InstallRecordingPort();
        FakeLocalClock clock;
        const auto utcOf = [&zone](std::int64_t wall) {
            std::int64_t utc
                = wall - zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(wall, QTimeZone::utc()));
            return wall - zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(utc, QTimeZone::utc()));
        };
        std::int64_t utc = utcOf(startWall);
        clock.Set(LocalTimeAt(utc, 0));
        TSwPlayerThread runner(schedule, clock);
        std::vector<Write> written;
        std::uint8_t last = initial;
        std::size_t seen = 0;
        const auto settle = [&] {
            while (runner.Tick() == 0us) { }
            const std::vector<std::uint8_t> values = port->Values();
            for (; seen < values.size(); ++seen) {
                if (values[seen] != last)
                    written.push_back({ WallSeconds(clock.Now().Time), values[seen] });
                last = values[seen];
            }
        };
        runner.Start();
        settle();
        // Over the empty stretches in one jump, through each switching second by second.
        for (const Write &target : expected) {
            const std::int64_t before = utcOf(target.Second - 4);
            if (before > utc + 12 && WallSeconds(LocalTimeAt(before, 0).Time) < target.Second - 1) {
                utc = before;
                clock.Set(LocalTimeAt(utc, 0));
                settle();
            }
            for (int steps = 0; WallSeconds(runner.SimTime().Time) <= target.Second; ++steps) {
                if (steps > 4000)
                    QFAIL(qPrintable(QStringLiteral("stuck before %1").arg(Describe(target))));
                clock.Set(LocalTimeAt(++utc, 0));
                settle();
            }
        }
        QCOMPARE(written.size(), expected.size());
        for (std::size_t i = 0; i < written.size(); ++i)
            QCOMPARE(written[i], expected[i]);

        // A start anywhere in the year takes the state the run had there.
        QRandomGenerator random(20280229);
        const Schedule cold(table, extras, zone);
        for (int i = 0; i < 1000;) {
            const std::int64_t t = startWall + 1 + random.bounded(static_cast<int>(endWall - startWall - 1));
            // The skipped hour never shows on the clock.
            if (t >= gaps[0].Start && t <= gaps[0].End)
                continue;
            ++i;
            const auto after = std::lower_bound(written.begin(), written.end(), t,
                [](const Write &w, std::int64_t s) { return w.Second < s; });
            const std::uint8_t state = after == written.begin() ? initial : std::prev(after)->Pattern;
            const Schedule &asked = i % 2 ? cold : schedule;
            QCOMPARE(asked.StateBefore(FromWallSeconds(t)), state);
        }
    }
};

QTEST_GUILESS_MAIN(TestYearSim)
#include "tst_yearsim.moc"
