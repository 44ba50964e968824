#include "core/ClockSetWatch.h"
#include "core/Thread.h"

#include <QTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

namespace {
constexpr int WakeTimeout = 5000;

// Sleeps toward a deadline an hour away, as the clock runner between two
// ticks, registered with the watch for as long as registered says.
class HourSleeper : public TThread {
public:
    explicit HourSleeper(bool registered)
        : registered_(registered)
    {
    }
    ~HourSleeper() override { Discard(); }

    std::atomic<bool> sleeping { false };
    // Whether the sleep ended before its deadline.
    std::atomic<bool> wokenEarly { false };

protected:
    void Execute() override
    {
        std::unique_ptr<ClockSetWatch::Registration> registration;
        if (registered_)
            registration = std::make_unique<ClockSetWatch::Registration>(*this);
        sleeping = true;
        wokenEarly = !SleepUntil(std::chrono::steady_clock::now() + std::chrono::hours(1));
    }

private:
    const bool registered_;
};
} // namespace

class TestClockSetWatch : public QObject {
    Q_OBJECT
private slots:
    void aSetOfTheClockWakesEveryRegisteredSleeper_data();
    void aSetOfTheClockWakesEveryRegisteredSleeper();
    void theWatchServesRegistrationsAfterTheLastOneEnded();
};

void TestClockSetWatch::aSetOfTheClockWakesEveryRegisteredSleeper_data()
{
    QTest::addColumn<int>("registered");
    QTest::addColumn<int>("unregistered");
    QTest::newRow("one runner") << 1 << 0;
    QTest::newRow("three runners") << 3 << 0;
    QTest::newRow("beside a thread not registered") << 1 << 1;
}

void TestClockSetWatch::aSetOfTheClockWakesEveryRegisteredSleeper()
{
    QFETCH(int, registered);
    QFETCH(int, unregistered);
    std::vector<std::unique_ptr<HourSleeper>> woken, left;
    for (int i = 0; i < registered; ++i)
        woken.push_back(std::make_unique<HourSleeper>(true));
    for (int i = 0; i < unregistered; ++i)
        left.push_back(std::make_unique<HourSleeper>(false));
    for (auto *list : { &woken, &left }) {
        for (auto &thread : *list) {
            thread->Resume();
            QTRY_VERIFY_WITH_TIMEOUT(thread->sleeping, WakeTimeout);
        }
    }

    ClockSetWatch::ClockWasSet();
    for (auto &thread : woken) {
        QTRY_VERIFY_WITH_TIMEOUT(thread->Finished(), WakeTimeout);
        QVERIFY(thread->wokenEarly);
    }
    // The wake-ups happen within ClockWasSet, so a thread woken by mistake
    // would have left its sleep by now, or be about to.
    for (auto &thread : left)
        QVERIFY(!thread->Finished());
    for (auto &thread : left) {
        thread->Terminate();
        thread->WaitFor();
    }
}

void TestClockSetWatch::theWatchServesRegistrationsAfterTheLastOneEnded()
{
    // The kernel's watch ends with the last registration and starts again
    // with the next one.
    for (int round = 0; round < 3; ++round) {
        HourSleeper thread(true);
        thread.Resume();
        QTRY_VERIFY_WITH_TIMEOUT(thread.sleeping, WakeTimeout);
        ClockSetWatch::ClockWasSet();
        QTRY_VERIFY_WITH_TIMEOUT(thread.Finished(), WakeTimeout);
        QVERIFY(thread.wokenEarly);
    }
}

QTEST_GUILESS_MAIN(TestClockSetWatch)
#include "tst_clocksetwatch.moc"
