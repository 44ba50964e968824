#include "FakeLocalClock.h"
#include "SwTestHelpers.h"
#include "TestSupport.h"

#include "core/RunObserver.h"
#include "core/Settings.h"
#include "output/core/PrinterPort.h"
#include "swclock/SwClockList.h"
#include "swclock/core/SwPlayerThread.h"

#include <QElapsedTimer>
#include <QTest>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(LocalTime)
Q_DECLARE_METATYPE(SwitchPoint)

namespace {
// Every day, whatever the month: on at onH:onM:onS, off at offH:offM:offS.
SwitchPoint Daily(int onH, int onM, int onS, int offH, int offM, int offS)
{
    return Point({ 0, 0, onH, onM, onS, 0, 0, offH, offM, offS });
}

// The pattern the runner last showed.
struct ShownPattern : RunObserver {
    void PatternOutput(std::int32_t step, std::uint8_t p) override
    {
        QCOMPARE(step, 0);
        pattern = p;
    }
    int Pattern() const { return pattern; }
    int pattern = -1;
};

// The system clock's own reading of an instant, in whatever zone TZ names
// now; the instant (UTC, in seconds) is moved by hand.
class UtcClock final : public TLocalClock {
public:
    LocalTime Now() const override { return LocalTimeAt(utc, 0); }
    std::int64_t utc = 0;
};

// Writes with the local time at which they were made.
using TimedWrites = QList<QPair<QString, int>>;

struct Fixture {
    TemporarySettings settings;
    std::shared_ptr<PortLog> port = InstallRecordingPort();
    TSwClockList list { nullptr };
    ShownPattern leds;
    FakeLocalClock clock;

    explicit Fixture(LocalTime start)
        : clock(start)
    {
        list.CreateChannels(true);
    }

    std::unique_ptr<TSwPlayerThread> Runner()
    {
        auto runner = std::make_unique<TSwPlayerThread>(list.Table(), clock);
        runner->SetObserver(&leds);
        return runner;
    }

    // Moves the clock to time and works through every second that is due.
    void RunTo(TSwPlayerThread &runner, const LocalTime &time)
    {
        clock.Set(time);
        while (runner.Tick() == 0us) { }
    }
};
} // namespace

class TestSwPlayerThread : public QObject {
    Q_OBJECT
private slots:
    void sleepBefore_data()
    {
        QTest::addColumn<LocalTime>("due");
        QTest::addColumn<LocalTime>("now");
        QTest::addColumn<qint64>("micros");
        const LocalTime due = LocalAt(2024, 6, 3, 10, 0, 1, 250);
        QTest::newRow("due now") << due << due << qint64(0);
        QTest::newRow("past due") << due << LocalAt(2024, 6, 3, 10, 0, 7, 0) << qint64(0);
        QTest::newRow("one second ahead") << due << LocalAt(2024, 6, 3, 10, 0, 0, 250) << qint64(1'000'000);
        QTest::newRow("microseconds count") << due << LocalAt(2024, 6, 3, 10, 0, 1, 249, 900) << qint64(100);
        QTest::newRow("across midnight")
            << LocalAt(2024, 6, 4, 0, 0, 0, 5) << LocalAt(2024, 6, 3, 23, 59, 59, 900) << qint64(105'000);
        QTest::newRow("clock set back: one second at most")
            << due << LocalAt(2024, 6, 3, 9, 0, 1, 250) << qint64(1'000'000);
    }
    void sleepBefore()
    {
        QFETCH(LocalTime, due);
        QFETCH(LocalTime, now);
        QFETCH(qint64, micros);
        QCOMPARE(qint64(SleepBefore(due, now).count()), micros);
    }

    // A tick processes a second only once the clock has passed it by the
    // milliseconds of the start, and then says how long to sleep.
    void tickWaitsForItsSecond()
    {
        Fixture f(LocalAt(2024, 6, 3, 10, 0, 0, 250));
        f.list.SetChannelPoint(0, 0, Hourly(0, 1, 0, 2));
        auto runner = f.Runner();
        runner->Start();
        QCOMPARE(runner->Tick(), 1'000'000us);
        QCOMPARE(runner->SimTime().Time, LocalAt(2024, 6, 3, 10, 0, 1).Time);
        QCOMPARE(runner->SimTime().Millisecond, 250);

        // The first second wrote the state at the start: off.
        QCOMPARE(f.port->Values(), Bytes({ 0x00 }));

        f.clock.Set(LocalAt(2024, 6, 3, 10, 0, 1, 249, 500));
        QCOMPARE(runner->Tick(), 500us);
        QCOMPARE(f.port->Values(), Bytes({ 0x00 }));

        f.clock.Set(LocalAt(2024, 6, 3, 10, 0, 1, 250));
        QCOMPARE(runner->Tick(), 1'000'000us);
        QCOMPARE(f.port->Writes(), (std::vector<PortLog::Write> { { 0x378, 0x00 }, { 0x378, 0x01 } }));
        QCOMPARE(f.leds.Pattern(), 0x01);
        QCOMPARE(runner->Weekday(), 2);
    }

    // Started at 10:00, a channel scheduled 08:00 to 17:00 is on at once, in
    // one write of the whole pattern; it goes off at 17:00 and on again at
    // 08:00 the next day.
    void startsInTheScheduledState()
    {
        Fixture f(LocalAt(2024, 6, 3, 10, 0, 0, 0));
        f.list.SetChannelPoint(0, 0, Daily(8, 0, 0, 17, 0, 0));
        f.list.SetChannelPoint(5, 0, Daily(18, 0, 0, 9, 0, 0));
        auto runner = f.Runner();
        runner->Start();
        QVERIFY(f.port->Values().empty());
        QCOMPARE(runner->Tick(), 1'000'000us);
        QCOMPARE(f.port->Values(), Bytes({ 0x01 }));
        QCOMPARE(f.leds.Pattern(), 0x01);
        f.RunTo(*runner, LocalAt(2024, 6, 3, 16, 59, 59, 999));
        QCOMPARE(f.port->Values(), Bytes({ 0x01 }));
        f.RunTo(*runner, LocalAt(2024, 6, 3, 17, 0, 0, 0));
        QCOMPARE(f.port->Values(), Bytes({ 0x01, 0x00 }));
        f.RunTo(*runner, LocalAt(2024, 6, 3, 18, 0, 0, 0));
        f.RunTo(*runner, LocalAt(2024, 6, 4, 8, 0, 0, 0));
        f.RunTo(*runner, LocalAt(2024, 6, 4, 9, 0, 0, 0));
        QCOMPARE(f.port->Values(), Bytes({ 0x01, 0x00, 0x20, 0x21, 0x01 }));
        QCOMPARE(f.leds.Pattern(), 0x01);
    }

    // The switchings of the first second go out with the state at the start,
    // in one write; so do those of several channels in one second.
    void oneWritePerSecond()
    {
        Fixture f(LocalAt(2024, 6, 3, 10, 0, 0, 0));
        f.list.SetChannelPoint(0, 0, Daily(8, 0, 0, 17, 0, 0));
        f.list.SetChannelPoint(1, 0, Hourly(0, 0, 30, 0));
        f.list.SetChannelPoint(2, 0, Hourly(0, 1, 30, 0));
        f.list.SetChannelPoint(7, 0, Hourly(0, 1, 30, 0));
        // On and off in the same second: no blink, just off.
        f.list.SetChannelPoint(3, 0, Hourly(0, 1, 0, 1));
        auto runner = f.Runner();
        runner->Start();
        f.RunTo(*runner, LocalAt(2024, 6, 3, 10, 0, 0, 0));
        QCOMPARE(f.port->Values(), Bytes({ 0x03 }));
        f.RunTo(*runner, LocalAt(2024, 6, 3, 10, 0, 1, 0));
        QCOMPARE(f.port->Values(), Bytes({ 0x03, 0x87 }));
        QCOMPARE(f.leds.Pattern(), 0x87);
    }

    // After a 10 s stall each tick works through one missed second, in order,
    // without sleeping and without writing, until the clock is reached; then
    // one write carries the result of them all.
    void catchesUpOneSecondPerTickAndWritesOnce()
    {
        Fixture f(LocalAt(2024, 6, 3, 10, 0, 0, 0));
        f.list.SetChannelPoint(1, 0, Hourly(0, 3, 0, 7));
        f.list.SetChannelPoint(2, 0, Hourly(0, 5, 0, 5));
        f.list.SetChannelPoint(4, 0, Hourly(0, 8, 0, 30));
        auto runner = f.Runner();
        runner->Start();
        QCOMPARE(runner->Tick(), 1'000'000us);
        QCOMPARE(f.port->Values(), Bytes({ 0x00 }));

        f.clock.Set(LocalAt(2024, 6, 3, 10, 0, 10, 0));
        for (int second = 1; second <= 10; ++second) {
            const auto sleep = runner->Tick();
            QCOMPARE(sleep, second < 10 ? 0us : 1'000'000us);
            QCOMPARE(runner->SimTime().Time, LocalAt(2024, 6, 3, 10, 0, second + 1).Time);
            QCOMPARE(f.port->Values(), second < 10 ? Bytes({ 0x00 }) : Bytes({ 0x00, 0x10 }));
        }
        QCOMPARE(f.leds.Pattern(), 0x10);
        QCOMPARE(runner->Tick(), 1'000'000us);
        QCOMPARE(f.port->Values().size(), 2u);
    }

    // Missed seconds that switch nothing write nothing once caught up.
    void quietSecondsWriteNothing()
    {
        Fixture f(LocalAt(2024, 6, 3, 10, 0, 0, 0));
        f.list.SetChannelPoint(1, 0, Hourly(30, 0, 40, 0));
        auto runner = f.Runner();
        runner->Start();
        f.RunTo(*runner, LocalAt(2024, 6, 3, 10, 0, 0, 0));
        f.RunTo(*runner, LocalAt(2024, 6, 3, 10, 20, 0, 0));
        QCOMPARE(f.port->Values(), Bytes({ 0x00 }));
    }

    // The clock set back: nothing until it has caught up with SimTime again,
    // checking once a second. Set forward: the seconds in between count in
    // one tick and one write.
    void localClockChanges()
    {
        Fixture f(LocalAt(2024, 6, 3, 10, 0, 0, 0));
        f.list.SetChannelPoint(0, 0, Hourly(0, 2, 59, 0));
        f.list.SetChannelPoint(1, 0, Hourly(30, 0, 59, 0));
        auto runner = f.Runner();
        runner->Start();
        f.RunTo(*runner, LocalAt(2024, 6, 3, 10, 0, 1, 0));

        f.clock.Set(LocalAt(2024, 6, 3, 9, 0, 0, 0));
        QCOMPARE(runner->Tick(), 1'000'000us);
        QCOMPARE(runner->SimTime().Time, LocalAt(2024, 6, 3, 10, 0, 2).Time);
        f.RunTo(*runner, LocalAt(2024, 6, 3, 10, 0, 1, 999));
        QCOMPARE(f.port->Values(), Bytes({ 0x00 }));

        f.clock.Set(LocalAt(2024, 6, 3, 10, 30, 0, 0));
        int ticks = 0;
        while (runner->Tick() == 0us)
            ++ticks;
        QCOMPARE(ticks, 0);
        QCOMPARE(f.port->Values(), Bytes({ 0x00, 0x03 }));
    }

    // Daylight saving in Europe/Berlin, the clock read as the system reads it.
    // Spring: 02:00 CET becomes 03:00 CEST; the skipped hour's switchings are
    // worked through and reach the port in one write. Autumn: 03:00 CEST
    // becomes 02:00 CET; the repeated hour switches nothing a second time.
    void daylightSaving_data()
    {
        QTest::addColumn<qint64>("startUtc");
        QTest::addColumn<qint64>("endUtc");
        QTest::addColumn<QList<SwitchPoint>>("points");
        QTest::addColumn<TimedWrites>("writes"); // local time, pattern
        // 31 March 2024 00:59:00 UTC is 01:59:00 CET.
        QTest::newRow("spring") << qint64(1711846740) << qint64(1711846740 + 15 * 60)
                                << QList<SwitchPoint> { Daily(2, 30, 0, 5, 0, 0), Daily(1, 59, 30, 3, 0, 30) }
                                << TimedWrites { { "01:59:00", 0x00 }, { "01:59:30", 0x02 },
                                       { "03:00:00", 0x03 }, { "03:00:30", 0x01 } };
        // 27 October 2024 00:20:00 UTC is 02:20:00 CEST.
        QTest::newRow("autumn") << qint64(1729988400) << qint64(1729988400 + 100 * 60)
                                << QList<SwitchPoint> { Daily(2, 30, 0, 2, 45, 0) }
                                << TimedWrites { { "02:20:00", 0x00 }, { "02:30:00", 0x01 },
                                       { "02:45:00", 0x00 } };
    }
    void daylightSaving()
    {
        QFETCH(qint64, startUtc);
        QFETCH(qint64, endUtc);
        QFETCH(QList<SwitchPoint>, points);
        QFETCH(TimedWrites, writes);
        ZoneScope zone("Europe/Berlin");
        TemporarySettings settings;
        auto port = InstallRecordingPort();
        SwitchTable table = FreshTable();
        for (int c = 0; c < points.size(); ++c)
            table.Channels[c][0] = points[c];
        UtcClock clock;
        clock.utc = startUtc;
        TSwPlayerThread runner(table, clock);
        runner.Start();
        TimedWrites seen;
        for (; clock.utc <= endUtc; ++clock.utc) {
            while (runner.Tick() == 0us) { }
            if (port->Values().size() > static_cast<std::size_t>(seen.size())) {
                const ClockTime t = clock.Now().Time;
                seen.append({ QString::asprintf("%02d:%02d:%02d", t.Hour, t.Minute, t.Second),
                    port->Values().back() });
            }
        }
        QCOMPARE(seen, writes);
        QCOMPARE(port->Values().size(), static_cast<std::size_t>(writes.size()));
    }

    // A change of the system's time zone during a run counts like a change of
    // the clock: forward, the seconds in between count in one tick (one
    // write); back, nothing is processed until the clock is back at SimTime.
    void timeZoneChange()
    {
        ZoneScope zone("UTC0");
        Fixture f(LocalAt(2024, 6, 3, 10, 0, 0, 0));
        SwitchTable table = FreshTable();
        table.Channels[0][0] = Daily(12, 0, 0, 13, 0, 0);
        table.Channels[1][0] = Daily(18, 0, 0, 23, 0, 0);
        UtcClock clock;
        clock.utc = 1717408800; // 3 June 2024 10:00:00 UTC
        TSwPlayerThread runner(table, clock);
        runner.Start();
        QCOMPARE(runner.Tick(), 1'000'000us);
        QCOMPARE(f.port->Values(), Bytes({ 0x00 }));

        qputenv("TZ", "JST-9");
        ++clock.utc;
        int ticks = 1;
        while (runner.Tick() == 0us)
            ++ticks;
        QCOMPARE(ticks, 1);
        QCOMPARE(runner.SimTime().Time, LocalAt(2024, 6, 3, 19, 0, 2).Time);
        QCOMPARE(f.port->Values(), Bytes({ 0x00, 0x02 }));

        qputenv("TZ", "UTC0");
        ++clock.utc;
        QCOMPARE(runner.Tick(), 1'000'000us);
        QCOMPARE(runner.SimTime().Time, LocalAt(2024, 6, 3, 19, 0, 2).Time);
        QCOMPARE(f.port->Values(), Bytes({ 0x00, 0x02 }));
    }

    // A schedule changed during a run takes effect at once: the runner takes
    // the state the new points give and writes it when it differs.
    void restateAfterAChange()
    {
        Fixture f(LocalAt(2024, 6, 3, 10, 0, 0, 0));
        f.list.SetChannelPoint(0, 0, Daily(8, 0, 0, 17, 0, 0));
        auto runner = f.Runner();
        runner->Start();
        f.RunTo(*runner, LocalAt(2024, 6, 3, 10, 0, 5, 0));
        QCOMPARE(f.port->Values(), Bytes({ 0x01 }));

        QCOMPARE(runner->Restate(), 0x01);
        QCOMPARE(f.port->Values(), Bytes({ 0x01 }));

        f.list.SetChannelPoint(0, 0, Daily(8, 0, 0, 9, 0, 0));
        f.list.SetChannelPoint(3, 0, Daily(10, 0, 3, 11, 0, 0));
        QCOMPARE(runner->Restate(), 0x08);
        QCOMPARE(f.port->Values(), Bytes({ 0x01, 0x08 }));
        QCOMPARE(f.leds.Pattern(), 0x08);
    }

    // With an output set, the runner hands each pattern on instead of writing
    // it: the first marks the start, a caught-up run hands on once, and a
    // second whose only switching changes nothing (an off-time of a channel
    // that is off) is handed on for its channel.
    void handsOnInsteadOfWriting()
    {
        Fixture f(LocalAt(2024, 6, 3, 10, 0, 0, 0));
        f.list.SetChannelPoint(0, 0, Daily(8, 0, 0, 17, 0, 0));
        f.list.SetChannelPoint(1, 0, Point({ 1, 0, 8, 0, 0, 0, 0, 10, 0, 5 })); // on in January only
        f.list.SetChannelPoint(2, 0, Hourly(0, 8, 0, 30));
        auto runner = f.Runner();
        QStringList handed;
        runner->SetOutput([&handed](const TClockOutput &out) {
            handed << QStringLiteral("%1 %2%3")
                          .arg(out.Pattern, 2, 16, QChar('0'))
                          .arg(out.Scheduled, 2, 16, QChar('0'))
                          .arg(out.First ? " first" : "");
        });
        runner->Start();
        f.RunTo(*runner, LocalAt(2024, 6, 3, 10, 0, 0, 0));
        f.RunTo(*runner, LocalAt(2024, 6, 3, 10, 0, 5, 0));
        f.RunTo(*runner, LocalAt(2024, 6, 3, 10, 0, 9, 0));
        QCOMPARE(runner->Restate(), 0x05);
        QCOMPARE(handed, QStringList({ "01 00 first", "01 02", "05 04", "05 00 first" }));
        QVERIFY(f.port->Values().empty());
        QCOMPARE(f.leds.Pattern(), -1);
    }

    // The calendar carries the run over month ends and weekdays.
    void runsAcrossNewYear()
    {
        Fixture f(LocalAt(2023, 12, 31, 23, 59, 58, 0));
        // Monday 1 January 2024, 00:00:01: on; every day at 00:00:02: off.
        f.list.SetChannelPoint(4, 0, Point({ 1, 2, 0, 0, 1, 0, 0, 0, 0, 2 }));
        auto runner = f.Runner();
        runner->Start();
        f.RunTo(*runner, LocalAt(2024, 1, 1, 0, 0, 1, 0));
        f.RunTo(*runner, LocalAt(2024, 1, 1, 0, 0, 5, 0));
        QCOMPARE(f.port->Values(), Bytes({ 0x10, 0x00 }));
    }

    // A new run starts in the state its points give, whatever the port holds.
    void newRunStartsInTheScheduledState()
    {
        Fixture f(LocalAt(2024, 6, 3, 10, 0, 0, 0));
        f.list.SetChannelPoint(0, 0, Hourly(0, 1, 59, 0));
        f.list.SetChannelPoint(1, 0, Hourly(0, 3, 59, 0));
        auto first = f.Runner();
        first->Start();
        f.RunTo(*first, LocalAt(2024, 6, 3, 10, 0, 2, 0));
        QCOMPARE(f.port->Values(), Bytes({ 0x01 }));
        first.reset();

        auto second = f.Runner();
        QCOMPARE(second->ClockPattern(), 0);
        second->Start();
        f.RunTo(*second, LocalAt(2024, 6, 3, 10, 0, 4, 0));
        QCOMPARE(f.port->Values(), Bytes({ 0x01, 0x03 }));
    }

    // The runner follows a port chosen since the last run.
    void rereadsThePortSetting()
    {
        Fixture f(LocalAt(2024, 6, 3, 10, 0, 0, 0));
        OpenSettingsStore()->setValue(QStringLiteral("Options/LPT_Port"), 1);
        f.list.SetChannelPoint(0, 0, Hourly(0, 0, 59, 0));
        auto runner = f.Runner();
        runner->Start();
        runner->Tick();
        QCOMPARE(f.port->Writes(), (std::vector<PortLog::Write> { { 0x278, 0x01 } }));
    }

    // The real thread: ticks run on this (UI) thread at the runner's request.
    void threadRunsAndPausedSecondsComeLate()
    {
        Fixture f(LocalAt(2024, 6, 3, 10, 0, 0, 0));
        f.list.SetChannelPoint(0, 0, Hourly(0, 2, 0, 30));
        f.list.SetChannelPoint(1, 0, Hourly(0, 3, 0, 3));
        auto runner = f.Runner();
        runner->Resume();
        QTRY_COMPARE_WITH_TIMEOUT(runner->SimTime().Time, LocalAt(2024, 6, 3, 10, 0, 1).Time, 10000);

        runner->Suspend();
        f.clock.AdvanceSeconds(5);
        // A tick asked for before the pause may still be served; none after it.
        QCoreApplication::processEvents();
        const auto pausedAt = runner->SimTime().Time;
        QVERIFY(pausedAt <= LocalAt(2024, 6, 3, 10, 0, 2).Time);

        runner->Resume();
        // A short pause may not have reached the sleeping runner, which then
        // sleeps on to its deadline; the test clock jumped meanwhile.
        runner->Wake();
        QTRY_COMPARE_WITH_TIMEOUT(runner->SimTime().Time, LocalAt(2024, 6, 3, 10, 0, 6).Time, 10000);
        // The start, then the paused seconds' result in one write.
        QCOMPARE(f.port->Values(), Bytes({ 0x00, 0x01 }));

        runner->Terminate();
        QCOMPARE(runner->WaitFor(), 1);
        QCOMPARE(f.port->Values().size(), 2u);
    }

    // A sleeping runner wakes for the end request instead of finishing its
    // sleep: far less than the one-second sleep passes.
    void endRequestWakesASleepingRunner()
    {
        Fixture f(LocalAt(2024, 6, 3, 10, 0, 0, 0));
        auto runner = f.Runner();
        runner->Resume();
        QTRY_COMPARE_WITH_TIMEOUT(runner->SimTime().Time, LocalAt(2024, 6, 3, 10, 0, 1).Time, 10000);
        QElapsedTimer elapsed;
        elapsed.start();
        runner->Terminate();
        QCOMPARE(runner->WaitFor(), 1);
        QVERIFY2(elapsed.elapsed() < 900, "the end request did not wake the runner");
    }

    // A paused runner is discarded without running again.
    void discardingAPausedRunner()
    {
        Fixture f(LocalAt(2024, 6, 3, 10, 0, 0, 0));
        f.list.SetChannelPoint(0, 0, Hourly(0, 1, 59, 0));
        auto runner = f.Runner();
        runner->Resume();
        QTRY_COMPARE_WITH_TIMEOUT(runner->SimTime().Time, LocalAt(2024, 6, 3, 10, 0, 1).Time, 10000);
        runner->Suspend();
        QCoreApplication::processEvents();
        f.clock.AdvanceSeconds(3);
        runner->Terminate();
        runner.reset();
        QCoreApplication::processEvents();
        QCOMPARE(f.port->Values(), Bytes({ 0x00 }));
    }
};

QTEST_MAIN(TestSwPlayerThread)
#include "tst_swplayerthread.moc"
