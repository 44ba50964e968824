#include "SwTestHelpers.h"
#include "FakeLocalClock.h"
#include "TestSupport.h"

#include "output/PrinterPort.h"
#include "core/RunObserver.h"
#include "platform/Settings.h"
#include "swclock/SwClockList.h"
#include "swclock/SwPlayerThread.h"

#include <QElapsedTimer>
#include <QTest>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(LocalTime)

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

        f.clock.Set(LocalAt(2024, 6, 3, 10, 0, 1, 249, 500));
        QCOMPARE(runner->Tick(), 500us);
        QVERIFY(f.port->Values().empty());

        f.clock.Set(LocalAt(2024, 6, 3, 10, 0, 1, 250));
        QCOMPARE(runner->Tick(), 1'000'000us);
        QCOMPARE(f.port->Writes(), (std::vector<PortLog::Write> { { 0x378, 0x01 } }));
        QCOMPARE(f.leds.Pattern(), 0x01);
        QCOMPARE(runner->Weekday(), 2);
    }

    // Started at 10:00, the 17:00 off-time finds the channel off and does
    // nothing; the channel comes on at 08:00 the next day.
    void switchesOnEdgesOnly()
    {
        Fixture f(LocalAt(2024, 6, 3, 10, 0, 0, 0));
        f.list.SetChannelPoint(0, 0, Daily(8, 0, 0, 17, 0, 0));
        auto runner = f.Runner();
        runner->Start();
        f.RunTo(*runner, LocalAt(2024, 6, 4, 7, 59, 59, 999));
        QVERIFY(f.port->Values().empty());
        f.RunTo(*runner, LocalAt(2024, 6, 4, 8, 0, 0, 0));
        QCOMPARE(f.port->Values(), Bytes({ 0x01 }));
        f.RunTo(*runner, LocalAt(2024, 6, 4, 17, 0, 0, 0));
        QCOMPARE(f.port->Values(), Bytes({ 0x01, 0x00 }));
        QCOMPARE(f.leds.Pattern(), 0x00);
    }

    // After a 10 s stall each tick works through one missed second, in order,
    // without sleeping, until the clock is reached.
    void catchesUpOneSecondPerTick()
    {
        Fixture f(LocalAt(2024, 6, 3, 10, 0, 0, 0));
        f.list.SetChannelPoint(1, 0, Hourly(0, 3, 0, 7));
        f.list.SetChannelPoint(2, 0, Hourly(0, 5, 0, 5));
        auto runner = f.Runner();
        runner->Start();
        QCOMPARE(runner->Tick(), 1'000'000us);

        f.clock.Set(LocalAt(2024, 6, 3, 10, 0, 10, 0));
        std::vector<std::vector<std::uint8_t>> writesAfterTick;
        for (int second = 1; second <= 10; ++second) {
            const auto sleep = runner->Tick();
            QCOMPARE(sleep, second < 10 ? 0us : 1'000'000us);
            QCOMPARE(runner->SimTime().Time, LocalAt(2024, 6, 3, 10, 0, second + 1).Time);
            writesAfterTick.push_back(f.port->Values());
        }
        QCOMPARE(writesAfterTick[1], Bytes({}));
        QCOMPARE(writesAfterTick[2], Bytes({ 0x02 }));
        QCOMPARE(writesAfterTick[4], Bytes({ 0x02, 0x06, 0x02 }));
        QCOMPARE(writesAfterTick[6], Bytes({ 0x02, 0x06, 0x02, 0x00 }));
        QCOMPARE(writesAfterTick[9], writesAfterTick[6]);
        QCOMPARE(runner->Tick(), 1'000'000us);
    }

    // The clock set back: nothing until it has caught up with SimTime again,
    // checking once a second. Set forward: every second in between is processed.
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
        QVERIFY(f.port->Values().empty());

        f.clock.Set(LocalAt(2024, 6, 3, 10, 30, 0, 0));
        int ticks = 0;
        while (runner->Tick() == 0us)
            ++ticks;
        QCOMPARE(ticks, 30 * 60 - 2);
        QCOMPARE(f.port->Values(), Bytes({ 0x01, 0x03 }));
    }

    // The calendar carries the run over month ends and weekdays.
    void runsAcrossNewYear()
    {
        Fixture f(LocalAt(2023, 12, 31, 23, 59, 58, 0));
        // Monday 1 January 2024, 00:00:01: on; every day at 00:00:02: off.
        f.list.SetChannelPoint(4, 0, Point({ 1, 2, 0, 0, 1, 0, 0, 0, 0, 2 }));
        auto runner = f.Runner();
        runner->Start();
        f.RunTo(*runner, LocalAt(2024, 1, 1, 0, 0, 5, 0));
        QCOMPARE(f.port->Values(), Bytes({ 0x10, 0x00 }));
    }

    // A new run starts from nothing switched on, whatever the port holds.
    void newRunStartsFromPatternZero()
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
        QCOMPARE(f.port->Values(), Bytes({ 0x01, 0x02 }));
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
        f.list.SetChannelPoint(0, 0, Hourly(0, 2, 0, 4));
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
        QCOMPARE(f.port->Values(), Bytes({ 0x01, 0x03, 0x01, 0x00 }));

        runner->Terminate();
        QCOMPARE(runner->WaitFor(), 1);
        QCOMPARE(f.port->Values().size(), 4u);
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
        QVERIFY(f.port->Values().empty());
    }
};

QTEST_MAIN(TestSwPlayerThread)
#include "tst_swplayerthread.moc"
