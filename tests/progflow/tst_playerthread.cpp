#include "TestSupport.h"

#include "core/RunObserver.h"
#include "progflow/MyList.h"
#include "progflow/core/PlayerThread.h"
#include "progflow/core/StepSource.h"

#include <QTest>
#include <atomic>

using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {

// A clock moved by hand. Its instants map onto the real steady clock at a
// fixed offset, so the deadlines the runner computes can be checked exactly.
class FakeClock : public StepClock {
public:
    time_point Now() const override { return base + offset; }
    time_point ToSteady(time_point t) const override { return realBase + (t - base); }

    time_point base = time_point {} + 100h;
    time_point realBase = time_point {} + 7h;
    milliseconds offset { 0 };
};

// The same to the microsecond.
class MicroClock : public StepClock {
public:
    time_point Now() const override { return base + offset; }
    time_point ToSteady(time_point t) const override { return realBase + (t - base); }

    time_point base = time_point {} + 100h;
    time_point realBase = time_point {} + 7h;
    std::chrono::microseconds offset { 0 };
};

// The real clock, counting how often a run looks at it: once per tick.
class CountingClock : public StepClock {
public:
    time_point Now() const override
    {
        ++calls;
        return std::chrono::steady_clock::now();
    }
    mutable std::atomic<int> calls { 0 };
};

// What the runner last showed.
struct Display : RunObserver {
    void PatternOutput(std::int32_t s, std::uint8_t p) override
    {
        step = s;
        pattern = p;
    }
    void RunEnded() override { ++endings; }
    std::int32_t step = 0;
    int pattern = -1;
    int endings = 0;
};

// The runner's thread with a record of its end notification.
struct Run {
    Run(TMyList &list, const StepClock &clock)
        : runner(new TPlayerThread(list, &display, clock))
    {
        runner->OnTerminate = [this] {
            ended = true;
            writesAtEnd = log ? log->Values().size() : 0;
        };
    }
    ~Run() { delete runner; }

    std::shared_ptr<PortLog> log;
    Display display;
    TPlayerThread *runner;
    bool ended = false;
    std::size_t writesAtEnd = 0;
};

void Fill(TMyList &list, const QList<QPair<int, int>> &steps)
{
    for (const auto &[pattern, ms] : steps) {
        ProgramStep step;
        step.Pattern = static_cast<std::uint8_t>(pattern);
        step.Seconds = static_cast<std::uint16_t>(ms / 1000);
        step.Milliseconds = static_cast<std::uint16_t>(ms % 1000);
        list.AddStep(step);
    }
}

} // namespace

using StepList = QList<QPair<int, int>>; // pattern, duration in ms

class tst_PlayerThread : public QObject {
    Q_OBJECT
private slots:
    void init() { log_ = InstallRecordingPort(); }

    void ticks_data();
    void ticks();
    void sleepsUntilTheStepEnds();
    void threadPlaysAndEnds_data();
    void threadPlaysAndEnds();
    void threadDoesNotSpin();
    void endWhileWaitingForATick();
    void discardedPausedRunSwitchesOff();
    void stepsKeepTheirSchedule_data();
    void stepsKeepTheirSchedule();

private:
    // Every runner reads the port setting when it is made.
    TemporarySettings settings_;
    std::shared_ptr<PortLog> log_;
};

// A script of actions on a run driven tick by tick: "N" ticks at N ms,
// "rewind", "delete I" deletes step I. Each tick adds to the outcome either
// "pattern:label" for a step output, "-" for nothing, or "end".
void tst_PlayerThread::ticks_data()
{
    QTest::addColumn<StepList>("steps");
    QTest::addColumn<bool>("repeat");
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QString>("outcome");

    const StepList three { { 1, 1000 }, { 2, 1000 }, { 4, 1000 } };
    QTest::newRow("three 1 s steps") << three << false
                                     << QStringList { "0", "999", "1000", "1999", "2000", "2999", "3000" }
                                     << "1:1 - 2:2 - 4:3 - end";
    QTest::newRow("three 1 s steps, repeat")
        << three << true << QStringList { "0", "1000", "2000", "2999", "3000", "4000" }
        << "1:1 2:2 4:3 - 1:1 2:2";
    QTest::newRow("a late tick does not delay the steps after it")
        << three << false << QStringList { "0", "1050", "1999", "2000", "2999", "3000" }
        << "1:1 2:2 - 4:3 - end";
    QTest::newRow("100 ms late still keeps the schedule")
        << three << false << QStringList { "0", "1100", "1999", "2000" } << "1:1 2:2 - 4:3";
    QTest::newRow("more than 100 ms late: the schedule starts afresh")
        << three << false << QStringList { "0", "1101", "2000", "2100", "2101" } << "1:1 2:2 - - 4:3";
    QTest::newRow("very late ticks do not shorten the next step")
        << three << false << QStringList { "0", "1500", "2499", "2500" } << "1:1 2:2 - 4:3";
    QTest::newRow("one step, repeat")
        << StepList { { 9, 1000 } } << true << QStringList { "0", "500", "1000", "1999", "2000" }
        << "9:1 - 9:1 - 9:1";
    QTest::newRow("one step") << StepList { { 9, 1000 } } << false << QStringList { "0", "999", "1000" }
                              << "9:1 - end";
    QTest::newRow("five zero steps") << StepList { { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 } } << false
                                     << QStringList { "0", "0", "0", "0", "0", "0" }
                                     << "0:1 0:2 0:3 0:4 0:5 end";
    QTest::newRow("zero step between")
        << StepList { { 1, 100 }, { 2, 0 }, { 4, 100 } } << false
        << QStringList { "0", "100", "100", "199", "200" } << "1:1 2:2 4:3 - end";
    QTest::newRow("5 ms lengthen a step")
        << StepList { { 1, 1005 }, { 2, 1 } } << false << QStringList { "0", "1004", "1005" } << "1:1 - 2:2";
    QTest::newRow("pause past the end of step 2")
        << three << false << QStringList { "0", "1000", "9000", "9000" } << "1:1 2:2 4:3 -";
    QTest::newRow("rewind during a pause")
        << three << false << QStringList { "0", "1000", "rewind", "1999", "2000" } << "1:1 2:2 - 1:1";
    QTest::newRow("empty program") << StepList {} << false << QStringList { "0" } << "end";
    QTest::newRow("empty program, repeat") << StepList {} << true << QStringList { "0" } << "end";
    QTest::newRow("steps deleted behind the next one")
        << three << false << QStringList { "0", "1000", "delete 2", "delete 1", "1999", "2000" }
        << "1:1 2:2 - end";
    QTest::newRow("steps deleted behind the next one, repeat")
        << three << true << QStringList { "0", "1000", "delete 2", "delete 1", "2000", "3000" }
        << "1:1 2:2 1:1 1:1";
    QTest::newRow("all steps deleted, repeat")
        << three << true << QStringList { "0", "delete 0", "delete 0", "delete 0", "1000" } << "1:1 end";
}

void tst_PlayerThread::ticks()
{
    QFETCH(StepList, steps);
    QFETCH(bool, repeat);
    QFETCH(QStringList, script);
    QFETCH(QString, outcome);

    TMyList list;
    Fill(list, steps);
    list.SetRepeatProgram(repeat);
    FakeClock clock;
    Run run(list, clock);
    run.runner->StartRun();

    QStringList got;
    for (const QString &action : script) {
        if (action == QLatin1String("rewind")) {
            run.runner->Rewind();
            continue;
        }
        if (action.startsWith(QLatin1String("delete "))) {
            list.SetSelectedIndex(0);
            list.DeleteStep(action.mid(7).toInt());
            continue;
        }
        clock.offset = milliseconds(action.toInt());
        const std::size_t before = log_->Values().size();
        run.runner->Tick();
        const auto values = log_->Values();
        if (run.runner->RunDone()) {
            QCOMPARE(values.size(), before);
            got << QStringLiteral("end");
            break;
        }
        if (values.size() == before) {
            got << QStringLiteral("-");
            continue;
        }
        QCOMPARE(values.size(), before + 1);
        QCOMPARE(run.display.pattern, int(values.back()));
        got << QStringLiteral("%1:%2").arg(values.back()).arg(run.display.step);
    }
    QCOMPARE(got.join(QLatin1Char(' ')), outcome);
}

void tst_PlayerThread::sleepsUntilTheStepEnds()
{
    TMyList list;
    Fill(list, { { 1, 1500 }, { 2, 0 }, { 4, 250 } });
    FakeClock clock;
    Run run(list, clock);
    run.runner->StartRun();

    struct {
        int at;
        milliseconds deadline;
    } const expected[]
        // The zero step, due at 1500 but output at 1550, is held for one tick,
        // due a millisecond after it was due: at once. The step after it
        // begins at 1501 on the schedule, not at the late tick.
        = { { 0, 1500ms }, { 700, 1500ms }, { 1550, 1501ms }, { 1551, 1751ms }, { 1700, 1751ms } };
    for (const auto &[at, deadline] : expected) {
        clock.offset = milliseconds(at);
        run.runner->Tick();
        QCOMPARE(run.runner->NextDeadline() - clock.realBase, std::chrono::nanoseconds(deadline));
    }
}

void tst_PlayerThread::threadPlaysAndEnds_data()
{
    QTest::addColumn<StepList>("steps");
    QTest::addColumn<QList<int>>("writes");
    QTest::newRow("three steps") << StepList { { 1, 20 }, { 2, 20 }, { 4, 20 } } << QList<int> { 1, 2, 4, 0 };
    QTest::newRow("five zero steps") << StepList { { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 } }
                                     << QList<int> { 0, 0, 0, 0, 0, 0 };
    QTest::newRow("empty program") << StepList {} << QList<int> { 0 };
}

void tst_PlayerThread::threadPlaysAndEnds()
{
    QFETCH(StepList, steps);
    QFETCH(QList<int>, writes);
    TMyList list;
    Fill(list, steps);
    Run run(list, SteadyStepClock());
    run.log = log_;
    run.runner->Resume();
    QTRY_VERIFY_WITH_TIMEOUT(run.runner->Finished(), 10000);
    QVERIFY(run.ended);
    const auto values = log_->Values();
    QCOMPARE(QList<int>(values.begin(), values.end()), writes);
    // The relays are off before the panel hears of the end.
    QCOMPARE(run.writesAtEnd, values.size());
}

void tst_PlayerThread::threadDoesNotSpin()
{
    TMyList list;
    Fill(list, { { 1, 150 }, { 2, 150 } });
    CountingClock clock;
    Run run(list, clock);
    run.runner->Resume();
    QTRY_VERIFY_WITH_TIMEOUT(run.runner->Finished(), 10000);
    // The start, one tick per step and one for the end, give or take one
    // for a wake-up; a runner that spins asks thousands of times.
    QVERIFY2(clock.calls <= 6, qPrintable(QString::number(clock.calls)));
}

void tst_PlayerThread::endWhileWaitingForATick()
{
    TMyList list;
    Fill(list, { { 3, 0 }, { 5, 0 } });
    list.SetRepeatProgram(true);
    for (int i = 0; i < 1000; ++i) {
        log_->Clear();
        auto *runner = new TPlayerThread(list);
        bool ended = false;
        runner->OnTerminate = [&ended] { ended = true; };
        runner->Resume();
        runner->Terminate();
        runner->WaitFor();
        QVERIFY(ended);
        QVERIFY(runner->Finished());
        QCOMPARE(log_->Values().back(), std::uint8_t(0));
        delete runner;
    }
}

void tst_PlayerThread::discardedPausedRunSwitchesOff()
{
    TMyList list;
    Fill(list, { { 1, 0 }, { 2, 0 } });
    list.SetRepeatProgram(true);
    Run run(list, SteadyStepClock());
    run.runner->Resume();
    QTRY_VERIFY_WITH_TIMEOUT(log_->Values().size() > 10, 10000);
    run.runner->Suspend();
    // Let a tick that was asked for before the pause be served.
    QCoreApplication::processEvents();
    const std::size_t paused = log_->Values().size();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCOMPARE(log_->Values().size(), paused);
    // A discarded runner never runs again, but its run ends like any
    // other: all relays off, once. There is no end notification.
    delete run.runner;
    run.runner = nullptr;
    QCoreApplication::processEvents();
    QCOMPARE(log_->Values().size(), paused + 1);
    QCOMPARE(log_->Values().back(), std::uint8_t(0));
    QVERIFY(!run.ended);
}

// Ticks that each come late do not add up, whatever the length of the steps:
// every deadline falls on the schedule (k x the step, or a millisecond for a
// zero-length step, after the start), so the run ends late by one tick's
// lateness only.
void tst_PlayerThread::stepsKeepTheirSchedule_data()
{
    QTest::addColumn<int>("ms");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("repeat");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<int>("lateUs");

    QTest::newRow("5 ms steps, ticks 300 us late") << 5 << 1000 << false << 1001 << 300;
    QTest::newRow("1 ms steps, ticks 300 us late") << 1 << 1000 << false << 1001 << 300;
    QTest::newRow("1 ms steps, ticks 900 us late") << 1 << 1000 << false << 1001 << 900;
    QTest::newRow("zero-length steps, ticks 300 us late") << 0 << 1000 << false << 1001 << 300;
    QTest::newRow("a loop of zero-length steps") << 0 << 3 << true << 9 << 300;
}

void tst_PlayerThread::stepsKeepTheirSchedule()
{
    QFETCH(int, ms);
    QFETCH(int, count);
    QFETCH(bool, repeat);
    QFETCH(int, ticks);
    QFETCH(int, lateUs);

    StepVector steps(std::vector<ProgramStep>(static_cast<std::size_t>(count)), repeat);
    for (int i = 0; i < count; ++i) {
        steps.Steps[static_cast<std::size_t>(i)].Pattern = static_cast<std::uint8_t>(i % 3 + 1);
        steps.Steps[static_cast<std::size_t>(i)].Milliseconds = static_cast<std::uint16_t>(ms);
    }
    const std::chrono::microseconds onSchedule = ms > 0 ? milliseconds(ms) : TPlayerThread::MinimumTickGap;
    MicroClock clock;
    TPlayerThread runner(steps, nullptr, clock);
    runner.StartRun();
    std::vector<std::uint8_t> expected;
    for (int k = 1; k <= ticks; ++k) {
        runner.Tick();
        if (runner.RunDone())
            break;
        expected.push_back(static_cast<std::uint8_t>((k - 1) % count % 3 + 1));
        QCOMPARE(runner.NextDeadline() - clock.realBase, std::chrono::nanoseconds(k * onSchedule));
        clock.offset = k * onSchedule + std::chrono::microseconds(lateUs);
    }
    QCOMPARE(runner.RunDone(), !repeat);
    QCOMPARE(log_->Values(), expected);
}

QTEST_MAIN(tst_PlayerThread)
#include "tst_playerthread.moc"
