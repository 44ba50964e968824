#include "core/Thread.h"

#include <QTest>
#include <QTimer>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// Asks the UI thread to run a tick over and over, as the runners do.
class TickingThread : public TThread {
public:
    ~TickingThread() override { Discard(); }
    std::atomic<int> ticks { 0 };
    std::atomic<int> afterLoop { 0 };
    std::thread::id tickThread;

protected:
    void Execute() override
    {
        while (!Terminated()) {
            Synchronize([this] {
                tickThread = std::this_thread::get_id();
                ++ticks;
            });
        }
        ++afterLoop;
    }
};

// Waits for a far deadline between ticks, as a runner with a long step does:
// asleep on its own, or with a timed request for the UI thread.
class SleepingThread : public TThread {
public:
    explicit SleepingThread(bool timed)
        : timed_(timed)
    {
    }
    ~SleepingThread() override { Discard(); }
    std::atomic<int> ticks { 0 };
    std::atomic<int> wakeUps { 0 };
    // Timed requests performed; none falls due.
    std::atomic<int> dueTicks { 0 };

protected:
    void Execute() override
    {
        while (!Terminated()) {
            Synchronize([this] { ++ticks; });
            const auto far = std::chrono::steady_clock::now() + std::chrono::hours(1);
            const bool due = timed_ ? SynchronizeAt(far,
                                 [this](TimePoint &) {
                                     ++dueTicks;
                                     return false;
                                 })
                                    : SleepUntil(far);
            if (!due)
                ++wakeUps;
        }
    }

private:
    const bool timed_;
};

// A timed request a little ahead, performed three times 5 ms apart, noting
// where and when.
class TimedThread : public TThread {
public:
    ~TimedThread() override { Discard(); }
    TimePoint due;
    std::vector<TimePoint> performedAt;
    std::thread::id performedOn;
    bool performed = false;

protected:
    void Execute() override
    {
        due = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
        performed = SynchronizeAt(due, [this](TimePoint &next) {
            performedAt.push_back(std::chrono::steady_clock::now());
            performedOn = std::this_thread::get_id();
            next = due + std::chrono::milliseconds(5) * performedAt.size();
            return performedAt.size() < 3;
        });
    }
};

} // namespace

class TestThread : public QObject {
    Q_OBJECT
private slots:
    void ticksRunOnTheUiThread();
    void endingAThreadWaitingInSynchronizeNeverHangs();
    void waitForServesOnlyItsOwnThread();
    void endNotificationRunsOnTheUiThreadAndMayFreeTheThread();
    void suspensionStopsRequestsAndResumeContinues();
    void discardedSuspendedThreadNeverRunsAgain();
    void discardWhileARequestIsPendingDropsIt();
    void endRequestAndWakeInterruptASleep_data();
    void endRequestAndWakeInterruptASleep();
    void timedRequestRunsOnTheUiThreadWhenDue_data();
    void timedRequestRunsOnTheUiThreadWhenDue();
};

void TestThread::ticksRunOnTheUiThread()
{
    TickingThread t;
    QVERIFY(t.Suspended());
    QCOMPARE(t.ticks.load(), 0);
    t.Resume();
    QTRY_VERIFY(t.ticks >= 3);
    QCOMPARE(t.tickThread, std::this_thread::get_id());
    t.Terminate();
    t.WaitFor();
    QCOMPARE(t.afterLoop.load(), 1);
}

void TestThread::endingAThreadWaitingInSynchronizeNeverHangs()
{
    // The UI thread does not return to the event loop between Resume and
    // WaitFor, so the thread is caught waiting for its tick every time.
    for (int i = 0; i < 1000; ++i) {
        TickingThread t;
        t.Resume();
        while (t.ticks == 0 && i % 2 == 0)
            QCoreApplication::processEvents();
        t.Terminate();
        t.WaitFor();
        QVERIFY(t.Finished());
        QCOMPARE(t.afterLoop.load(), 1);
    }
}

void TestThread::waitForServesOnlyItsOwnThread()
{
    bool timerFired = false;
    QTimer::singleShot(0, this, [&] { timerFired = true; });
    TickingThread t;
    t.Resume();
    t.Terminate();
    t.WaitFor();
    QVERIFY(!timerFired);
    QTRY_VERIFY(timerFired);
}

void TestThread::endNotificationRunsOnTheUiThreadAndMayFreeTheThread()
{
    class Once : public TThread {
    public:
        explicit Once(bool *destroyed)
            : destroyed_(destroyed)
        {
        }
        ~Once() override
        {
            Discard();
            *destroyed_ = true;
        }

    protected:
        void Execute() override { SetReturnValue(1); }

    private:
        bool *destroyed_;
    };

    bool destroyed = false;
    std::thread::id notifiedOn;
    auto *t = new Once(&destroyed);
    t->OnTerminate = [&] { notifiedOn = std::this_thread::get_id(); };
    t->SetFreeOnTerminate(true);
    t->Resume();
    QTRY_VERIFY(destroyed);
    QCOMPARE(notifiedOn, std::this_thread::get_id());

    // Taken over by its owner before the end notification: it stays alive.
    destroyed = false;
    Once owned(&destroyed);
    owned.SetFreeOnTerminate(true);
    owned.OnTerminate = [] {};
    owned.Resume();
    owned.SetFreeOnTerminate(false);
    QCOMPARE(owned.WaitFor(), 1);
    QCoreApplication::processEvents();
    QVERIFY(!destroyed);
}

void TestThread::suspensionStopsRequestsAndResumeContinues()
{
    TickingThread t;
    t.Resume();
    QTRY_VERIFY(t.ticks >= 1);
    t.Suspend();
    QVERIFY(t.Suspended());
    // A request made before the suspension is still served; then no more.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    const int frozen = t.ticks;
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(t.ticks.load(), frozen);
    t.Resume();
    QTRY_VERIFY(t.ticks > frozen);
    t.Terminate();
    t.WaitFor();
}

void TestThread::discardedSuspendedThreadNeverRunsAgain()
{
    int ticksAtDiscard = 0;
    std::shared_ptr<std::atomic<int>> ticks;
    {
        auto t = std::make_unique<TickingThread>();
        t->Resume();
        QTRY_VERIFY(t->ticks >= 1);
        t->Suspend();
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        ticksAtDiscard = t->ticks;
        QCOMPARE(t->afterLoop.load(), 0);
        t.reset(); // must not hang and must not run the code after the loop
    }
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    QVERIFY(ticksAtDiscard >= 1);
}

void TestThread::discardWhileARequestIsPendingDropsIt()
{
    // Suspend and discard before the UI thread gets to the pending tick.
    for (int i = 0; i < 200; ++i) {
        auto t = std::make_unique<TickingThread>();
        t->Resume();
        t->Suspend();
        t.reset();
    }
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

void TestThread::endRequestAndWakeInterruptASleep_data()
{
    QTest::addColumn<bool>("timed");
    QTest::newRow("asleep") << false;
    QTest::newRow("timed request") << true;
}

void TestThread::endRequestAndWakeInterruptASleep()
{
    QFETCH(bool, timed);
    SleepingThread t(timed);
    t.Resume();
    QTRY_COMPARE(t.ticks.load(), 1);
    t.Wake();
    QTRY_COMPARE(t.ticks.load(), 2);
    QCOMPARE(t.wakeUps.load(), 1);
    t.Suspend();
    t.Resume();
    QTRY_COMPARE(t.ticks.load(), 3);
    t.Terminate();
    t.WaitFor();
    QVERIFY(t.Finished());
    QCOMPARE(t.dueTicks.load(), 0);
}

// Served by the event loop, or by WaitFor when the UI thread waits for the
// thread: never before it is due, and again at the time it asks for.
void TestThread::timedRequestRunsOnTheUiThreadWhenDue_data()
{
    QTest::addColumn<bool>("waitFor");
    QTest::newRow("event loop") << false;
    QTest::newRow("WaitFor") << true;
}

void TestThread::timedRequestRunsOnTheUiThreadWhenDue()
{
    QFETCH(bool, waitFor);
    TimedThread t;
    t.Resume();
    if (!waitFor)
        QTRY_VERIFY_WITH_TIMEOUT(t.Finished(), 10000);
    t.WaitFor();
    QVERIFY(t.performed);
    QCOMPARE(t.performedOn, std::this_thread::get_id());
    QCOMPARE(t.performedAt.size(), std::size_t(3));
    for (std::size_t i = 0; i < 3; ++i)
        QVERIFY(t.performedAt[i] >= t.due + std::chrono::milliseconds(5) * i);
}

QTEST_MAIN(TestThread)
#include "tst_thread.moc"
