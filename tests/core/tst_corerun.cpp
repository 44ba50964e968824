// Runs both runners under a plain QCoreApplication, linked against the core
// library alone: no widget, no display, no platform plugin.

#include "core/RunObserver.h"
#include "core/port/SmallPort.h"
#include "output/core/PrinterPort.h"
#include "progflow/core/PlayerThread.h"
#include "progflow/core/StepSource.h"
#include "swclock/core/SwPlayerThread.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <mutex>
#include <vector>

namespace {

// Keeps the bytes in the order they reach the driver. The lock lets a test read them while another
// thread may still be writing.
struct Recorder final : PortDriver {
    bool Open() override { return true; }
    void WriteByte(std::uint16_t, std::uint8_t value) override
    {
        std::lock_guard lock(m);
        values.push_back(value);
    }
    std::vector<std::uint8_t> Values()
    {
        // The copy is made under the lock, so the caller can compare it at leisure while further
        // writes come in.
        std::lock_guard lock(m);
        return values;
    }
    std::mutex m;
    std::vector<std::uint8_t> values;
};

// Has no lock, unlike Recorder: the calls are expected on the thread that runs the event loop,
// which is also the one reading the results.
struct Log final : RunObserver {
    void PatternOutput(std::int32_t step, std::uint8_t pattern) override
    {
        shown.push_back({ step, pattern });
    }
    void RunEnded() override { ++ended; }
    std::vector<std::pair<std::int32_t, int>> shown;
    int ended = 0;
};

// Returns the same moment at each call, so the switch clock sees a time that does not depend on
// when the test runs.
class FixedClock final : public TLocalClock {
public:
    LocalTime Now() const override { return now; }
    LocalTime now;
};

} // namespace

class tst_CoreRun : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The runners read the port setting; keep them off the user's.
        QVERIFY(settingsDir_.isValid());
        // setPath affects only QSettings objects made afterwards, so it has to happen before a
        // runner is built.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir_.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir_.path());
        QVERIFY(!QCoreApplication::instance()->inherits("QGuiApplication"));
    }

    void init()
    {
        auto driver = std::make_unique<Recorder>();
        recorder_ = driver.get();
        auto port = std::make_unique<TSmallPort>(std::move(driver));
        // A closed port drops writes, so it is opened before being installed. recorder_ only
        // borrows the driver and is set anew before each test.
        port->SetOpened(true);
        InstallOutputPort(std::move(port));
    }

    // The ticks are performed on this thread by the event loop of a plain
    // QCoreApplication; the run ends by itself, writes 0 and says so.
    void programRunEndsByItself()
    {
        ProgramStep a;
        a.Pattern = 0x05;
        ProgramStep b;
        b.Pattern = 0x80;
        b.Milliseconds = 2;
        StepVector steps({ a, b });
        Log log;
        TPlayerThread runner(steps, &log);
        bool ended = false;
        runner.OnTerminate = [&] {
            QCOMPARE(QThread::currentThread(), QCoreApplication::instance()->thread());
            ended = true;
        };
        runner.Resume();
        // The waiting macro keeps the event loop turning. A plain blocking wait here would hold up
        // the very thread that has to perform the ticks.
        QTRY_VERIFY_WITH_TIMEOUT(ended, 10000);
        runner.WaitFor();
        // The closing 0 reaches the port but not the observer, so the port has three bytes and the
        // log two entries, with steps counted from 1.
        QCOMPARE(recorder_->Values(), (std::vector<std::uint8_t> { 0x05, 0x80, 0x00 }));
        QCOMPARE(log.shown, (std::vector<std::pair<std::int32_t, int>> { { 1, 0x05 }, { 2, 0x80 } }));
        QCOMPARE(log.ended, 1);
    }

    // The switch clock's second is processed on the event loop's thread.
    void switchClockRuns()
    {
        SwitchTable table = FreshTable();
        SwitchPoint point;
        // With 24 as the hour the point is not tied to that hour: the clock below stands at
        // 10:00:01 and second 1 still switches it on.
        point.OnHour = point.OffHour = 24;
        point.OnSecond = 1;
        point.OffSecond = 30;
        // Channel index 2 is bit 2 of the pattern, hence the 0x04 expected below.
        table.Channels[2][0] = point;
        FixedClock clock;
        clock.now.Time = { 2024, 6, 3, 10, 0, 1 };
        Log log;
        TSwPlayerThread runner(table, clock);
        runner.SetObserver(&log);
        runner.Resume();
        QTRY_VERIFY_WITH_TIMEOUT(!log.shown.empty(), 10000);
        // This runner is stopped by the test, as it is not expected to end by itself. Only the
        // first entries are compared, since more may follow before it stops.
        runner.Terminate();
        QCOMPARE(runner.WaitFor(), 1);
        QCOMPARE(log.shown.front(), (std::pair<std::int32_t, int> { 0, 0x04 }));
        QCOMPARE(recorder_->Values().front(), std::uint8_t(0x04));
    }

private:
    QTemporaryDir settingsDir_;
    Recorder *recorder_ = nullptr;
};

QTEST_GUILESS_MAIN(tst_CoreRun)
#include "tst_corerun.moc"
