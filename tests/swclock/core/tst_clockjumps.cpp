// How the switch clock's runner meets a local clock that is set forward or
// back, and where in the second it switches.

#include "FakeLocalClock.h"
#include "ReferenceClock.h"
#include "SwTestHelpers.h"
#include "TestSupport.h"

#include "swclock/core/SwCalendar.h"
#include "swclock/core/SwPlayerThread.h"

#include <QDeadlineTimer>
#include <QRandomGenerator>
#include <QTest>
#include <thread>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(LocalTime)
Q_DECLARE_METATYPE(SwitchPoint)

namespace {
// Every day, whatever the month: on at onH:onM:onS, off at offH:offM:offS.
SwitchPoint Daily(int onH, int onM, int onS, int offH, int offM, int offS)
{
    return Point({ 0, 0, onH, onM, onS, 0, 0, offH, offM, offS });
}

LocalTime Plus(const LocalTime &time, std::int64_t seconds)
{
    LocalTime moved = time;
    moved.Time = FromWallSeconds(WallSeconds(time.Time) + seconds);
    return moved;
}

// The system clock's own reading of an instant, in whatever zone TZ names.
class UtcClock final : public TLocalClock {
public:
    LocalTime Now() const override { return LocalTimeAt(utc, 0); }
    std::int64_t utc = 0;
};

// A table of wildcard-rich points, so that short runs switch too.
SwitchTable RandomTable(QRandomGenerator &random)
{
    const auto pick = [&](std::initializer_list<int> values) {
        return static_cast<std::uint16_t>(
            *(values.begin() + random.bounded(static_cast<int>(values.size()))));
    };
    SwitchTable table;
    for (auto &channel : table.Channels) {
        channel.assign(3, SwitchPoint {});
        const int count = random.bounded(4);
        for (int k = 0; k < count; ++k) {
            SwitchPoint &p = channel[static_cast<std::size_t>(k)];
            p.OnMonth = pick({ 0, 0, 0, 0, 3, 11 });
            p.OffMonth = pick({ 0, 0, 0, 0, 4, 11 });
            p.OnDay = pick({ 0, 0, 0, 1, 2, 5, 7 });
            p.OffDay = pick({ 0, 0, 0, 2, 6 });
            p.OnHour = pick({ 24, 24, 0, 7, 12, 23 });
            p.OffHour = pick({ 24, 24, 1, 7, 18 });
            p.OnMinute = pick({ 0, 0, 15, 59 });
            p.OffMinute = pick({ 0, 0, 15, 30 });
            p.OnSecond = pick({ 0, 1, 30 });
            p.OffSecond = pick({ 0, 2, 30 });
        }
    }
    return table;
}

// The runner as the verbs set it up, with its reports.
struct Run {
    TemporarySettings settings;
    std::shared_ptr<PortLog> port = InstallRecordingPort();
    std::unique_ptr<TSwPlayerThread> runner;
    QList<TClockJump> jumps;

    Run(const SwitchTable &table, const TLocalClock &clock, bool verbs = true)
        : runner(std::make_unique<TSwPlayerThread>(table, clock))
    {
        TClockRunOptions options;
        options.FollowLongBackwardJumps = verbs;
        options.WholeSeconds = verbs;
        runner->SetOptions(options);
        runner->SetJumpReport([this](const TClockJump &jump) { jumps << jump; });
        runner->Start();
    }

    // Ticks until the runner wants to sleep; how many ticks that took.
    int Settle()
    {
        int ticks = 1;
        while (runner->Tick() == 0us)
            ++ticks;
        return ticks;
    }
};
} // namespace

class TestClockJumps : public QObject {
    Q_OBJECT
private slots:
    // However far the clock jumps forward, the runner ends in the pattern
    // that working through every second gives; beyond a few seconds in one
    // tick and one write, with one report. Long jumps cannot be walked in a
    // test: there the reference is the state a fresh start at the new time
    // takes, which covers a whole year back.
    void forwardJump_data()
    {
        QTest::addColumn<LocalTime>("from");
        QTest::addColumn<LocalTime>("to");
        QTest::addColumn<int>("tables");
        const LocalTime from = LocalAt(2024, 6, 3, 23, 59, 57);
        QTest::newRow("2 s") << from << Plus(from, 2) << 40;
        QTest::newRow("1 min") << from << Plus(from, 60) << 40;
        QTest::newRow("1 day") << from << Plus(from, 86400) << 10;
        QTest::newRow("1 month") << from << Plus(from, 30 * 86400) << 2;
        QTest::newRow("1 year") << from << Plus(from, 365 * 86400) << 20;
        QTest::newRow("1970 to 2026")
            << LocalAt(1970, 1, 1, 0, 0, 0) << LocalAt(2026, 12, 15, 12, 0, 0) << 20;
    }
    void forwardJump()
    {
        QFETCH(LocalTime, from);
        QFETCH(LocalTime, to);
        QFETCH(int, tables);
        const std::int64_t seconds = WallSeconds(to.Time) - WallSeconds(from.Time);
        const bool walk = seconds <= 31 * 86400;
        // The runner is due at from + 1 s: that is where the clock jumps from.
        const std::int64_t jump = (seconds - 1) * 1000;
        const bool jumps = jump > TSwPlayerThread::JumpThreshold.count();
        QRandomGenerator random(20261215);
        for (int t = 0; t < tables; ++t) {
            const SwitchTable table = RandomTable(random);
            FakeLocalClock clock(from);
            Run run(table, clock);
            run.Settle();
            const std::size_t before = run.port->Values().size();
            const std::uint8_t started = run.runner->ClockPattern();
            std::uint8_t expected = started;
            // Whether any second in between switched: without, no write.
            bool switched = false;
            if (walk) {
                for (std::int64_t s = WallSeconds(from.Time) + 1; s <= WallSeconds(to.Time); ++s) {
                    const ClockTime time = FromWallSeconds(s);
                    expected = Reference::SwitchSecond(table, expected, time,
                        WeekdayOf(time.Year, time.Month, time.Day),
                        [&switched](std::uint8_t) { switched = true; });
                }
            } else {
                expected = Reference::SwitchSecond(table,
                    Schedule(table, Schedule::NoExtras(), QTimeZone::utc()).StateBefore(to.Time), to.Time,
                    WeekdayOf(to.Time.Year, to.Time.Month, to.Time.Day), {});
            }

            clock.Set(to);
            const int ticks = run.Settle();
            QCOMPARE(int(run.runner->ClockPattern()), int(expected));
            QCOMPARE(run.runner->SimTime().Time, Plus(to, 1).Time);
            const std::vector<std::uint8_t> values = run.port->Values();
            QVERIFY(values.size() <= before + 1);
            if (expected != started)
                QCOMPARE(values.size(), before + 1);
            if (walk && !switched)
                QCOMPARE(values.size(), before);
            QCOMPARE(int(values.back()), int(expected));
            if (jumps) {
                QCOMPARE(ticks, 1);
                QCOMPARE(run.jumps.size(), 1);
                QCOMPARE(run.jumps[0].What, TClockJump::Kind::Forward);
                QCOMPARE(run.jumps[0].Milliseconds, jump);
            } else {
                QCOMPARE(ticks, int(seconds));
                QVERIFY(run.jumps.isEmpty());
            }
        }
    }

    // Set back up to two hours nothing switches twice: the runner waits for
    // the clock to come back, says so once, and writes nothing meanwhile.
    // Further back (or always, in the window) the verbs' runner takes the
    // state the schedule gives for the new time at once.
    void backwardJump_data()
    {
        QTest::addColumn<bool>("verbs");
        QTest::addColumn<int>("back"); // seconds
        QTest::addColumn<bool>("waits");
        QTest::addColumn<int>("pattern");
        // At 10:00 both channels are on; the schedule gives 0x01 at 08:01,
        // 0x00 at 07:59 and 0x02 at 20:00 the evening before.
        QTest::newRow("1 h 59 min") << true << (2 * 3600 - 60) << true << 0x03;
        QTest::newRow("2 h 1 min") << true << (2 * 3600 + 60) << false << 0x00;
        QTest::newRow("UTC+14 to UTC") << true << (14 * 3600) << false << 0x02;
        QTest::newRow("window, 3 h") << false << (3 * 3600) << true << 0x03;
        QTest::newRow("window, 14 h") << false << (14 * 3600) << true << 0x03;
    }
    void backwardJump()
    {
        QFETCH(bool, verbs);
        QFETCH(int, back);
        QFETCH(bool, waits);
        QFETCH(int, pattern);
        SwitchTable table = FreshTable();
        table.Channels[0][0] = Daily(8, 0, 0, 17, 0, 0);
        table.Channels[1][0] = Daily(9, 0, 0, 23, 0, 0);
        const LocalTime start = LocalAt(2024, 6, 3, 10, 0, 0);
        FakeLocalClock clock(start);
        Run run(table, clock, verbs);
        run.Settle();
        QCOMPARE(run.port->Values(), Bytes({ 0x03 }));

        clock.Set(Plus(start, 1 - back));
        run.Settle();
        QCOMPARE(run.jumps.size(), 1);
        QCOMPARE(run.jumps[0].What, waits ? TClockJump::Kind::BackWaiting : TClockJump::Kind::BackFollowed);
        QCOMPARE(run.jumps[0].Milliseconds, std::int64_t { back } * 1000);
        if (waits)
            QCOMPARE(run.port->Values(), Bytes({ 0x03 }));
        else
            QCOMPARE(run.port->Values(), Bytes({ 0x03, std::uint8_t(pattern) }));

        // The seconds after: no second report, and while waiting no write.
        for (int s = 2; s < 5; ++s) {
            clock.Set(Plus(start, s - back));
            run.Settle();
        }
        QCOMPARE(run.jumps.size(), 1);
        QCOMPARE(int(run.runner->ClockPattern()), pattern);
        QCOMPARE(run.port->Values().size(), waits ? 1u : 2u);
    }

    // Europe/Berlin, the clock read as the system reads it, with the verbs'
    // runner. Spring: the hour 02:00 to 03:00 is skipped, and its switchings
    // reach the port in one write at 03:00:00. Autumn: the hour 02:00 to
    // 03:00 comes twice, and nothing switches again in the repeat.
    void daylightSaving_data()
    {
        QTest::addColumn<qint64>("startUtc");
        QTest::addColumn<qint64>("endUtc");
        QTest::addColumn<QList<SwitchPoint>>("points");
        QTest::addColumn<QStringList>("writes"); // local time, pattern
        QTest::addColumn<int>("kind");
        // 31 March 2024 00:59:00 UTC is 01:59:00 CET.
        QTest::newRow("spring") << qint64(1711846740) << qint64(1711846740 + 15 * 60)
                                << QList<SwitchPoint> { Daily(2, 30, 0, 5, 0, 0), Daily(1, 59, 30, 3, 0, 30) }
                                << QStringList { "01:59:00 00", "01:59:30 02", "03:00:00 03", "03:00:30 01" }
                                << int(TClockJump::Kind::Forward);
        // 27 October 2024 00:20:00 UTC is 02:20:00 CEST.
        QTest::newRow("autumn") << qint64(1729988400) << qint64(1729988400 + 100 * 60)
                                << QList<SwitchPoint> { Daily(2, 30, 0, 2, 45, 0) }
                                << QStringList { "02:20:00 00", "02:30:00 01", "02:45:00 00" }
                                << int(TClockJump::Kind::BackWaiting);
    }
    void daylightSaving()
    {
        QFETCH(qint64, startUtc);
        QFETCH(qint64, endUtc);
        QFETCH(QList<SwitchPoint>, points);
        QFETCH(QStringList, writes);
        QFETCH(int, kind);
        ZoneScope zone("Europe/Berlin");
        SwitchTable table = FreshTable();
        for (int c = 0; c < points.size(); ++c)
            table.Channels[c][0] = points[c];
        UtcClock clock;
        clock.utc = startUtc;
        Run run(table, clock);
        QStringList seen;
        for (; clock.utc <= endUtc; ++clock.utc) {
            run.Settle();
            if (run.port->Values().size() > static_cast<std::size_t>(seen.size())) {
                const ClockTime t = clock.Now().Time;
                seen << QString::asprintf(
                    "%02d:%02d:%02d %02x", t.Hour, t.Minute, t.Second, run.port->Values().back());
            }
        }
        QCOMPARE(seen, writes);
        QCOMPARE(run.jumps.size(), 1);
        QCOMPARE(int(run.jumps[0].What), kind);
        QCOMPARE(run.jumps[0].Milliseconds, 3600 * 1000);
    }

    // The verbs' runner asks to be woken on the clock's whole second and
    // switches a point of 10:00:01 at 10:00:01.000; the window's keeps the
    // milliseconds of its start.
    void wholeSeconds_data()
    {
        QTest::addColumn<bool>("verbs");
        QTest::addColumn<qint64>("firstSleep"); // us
        QTest::addColumn<bool>("onAtTheSecond");
        QTest::newRow("verbs") << true << qint64(371'000) << true;
        QTest::newRow("window") << false << qint64(1'000'000) << false;
    }
    void wholeSeconds()
    {
        QFETCH(bool, verbs);
        QFETCH(qint64, firstSleep);
        QFETCH(bool, onAtTheSecond);
        SwitchTable table = FreshTable();
        table.Channels[0][0] = Hourly(0, 1, 30, 0);
        FakeLocalClock clock(LocalAt(2024, 6, 3, 10, 0, 0, 629));
        Run run(table, clock, verbs);
        QCOMPARE(qint64(run.runner->Tick().count()), firstSleep);
        QCOMPARE(run.port->Values(), Bytes({ 0x00 }));
        clock.Set(LocalAt(2024, 6, 3, 10, 0, 0, 999, 999));
        QVERIFY(run.runner->Tick() > 0us);
        clock.Set(LocalAt(2024, 6, 3, 10, 0, 1, 0));
        run.Settle();
        QCOMPARE(run.port->Values(), onAtTheSecond ? Bytes({ 0x00, 0x01 }) : Bytes({ 0x00 }));
        clock.Set(LocalAt(2024, 6, 3, 10, 0, 1, 629));
        run.Settle();
        QCOMPARE(run.port->Values(), Bytes({ 0x00, 0x01 }));
    }

    // The real thread with the verbs' runner: the coming second's pattern is
    // worked out ahead and written by the runner at the deadline, once; a
    // clock that moved on meanwhile gets what the tick works out instead,
    // never the pattern prepared for a second that is gone. A tick that
    // comes late (the UI thread busy) does not write the same byte again.
    void writesTheComingSecondAtItsDeadline_data()
    {
        QTest::addColumn<LocalTime>("at"); // the clock when the deadline comes
        QTest::addColumn<LocalTime>("tickAt"); // the clock when the tick comes
        QTest::addColumn<QList<int>>("writes");
        QTest::newRow("on time") << LocalAt(2024, 6, 3, 10, 0, 1, 0) << LocalAt(2024, 6, 3, 10, 0, 1, 0)
                                 << QList<int> { 0x00, 0x01 };
        QTest::newRow("moved on past the switch-off") << LocalAt(2024, 6, 3, 10, 0, 5,
            0) << LocalAt(2024, 6, 3, 10, 0, 5, 0) << QList<int> { 0x00, 0x00 };
        QTest::newRow("the tick late") << LocalAt(2024, 6, 3, 10, 0, 1, 0)
                                       << LocalAt(2024, 6, 3, 10, 0, 2, 200) << QList<int> { 0x00, 0x01 };
    }
    void writesTheComingSecondAtItsDeadline()
    {
        QFETCH(LocalTime, at);
        QFETCH(LocalTime, tickAt);
        QFETCH(QList<int>, writes);
        SwitchTable table = FreshTable();
        table.Channels[0][0] = Hourly(0, 1, 0, 3);
        FakeLocalClock clock(LocalAt(2024, 6, 3, 10, 0, 0, 0));
        Run run(table, clock);
        const auto written = [&run] {
            QList<int> values;
            for (std::uint8_t v : run.port->Values())
                values << v;
            return values;
        };
        run.runner->Resume();
        QTRY_COMPARE_WITH_TIMEOUT(run.runner->SimTime().Time, LocalAt(2024, 6, 3, 10, 0, 1).Time, 10000);
        clock.Set(at);
        if (tickAt.Time != at.Time) {
            // Events are not served meanwhile: the runner writes at the
            // deadline on its own, and its tick waits.
            QDeadlineTimer deadline(10000);
            while (written().size() < writes.size() && !deadline.hasExpired())
                std::this_thread::yield();
            clock.Set(tickAt);
        }
        QTRY_COMPARE_WITH_TIMEOUT(run.runner->SimTime().Time, Plus(tickAt, 1).Time, 10000);
        QCOMPARE(written(), writes);
        run.runner->Terminate();
        run.runner->WaitFor();
        QCOMPARE(written(), writes);
    }
};

QTEST_GUILESS_MAIN(TestClockJumps)
#include "tst_clockjumps.moc"
