// The switch clock as the verbs run it, in this process: a recording port
// and a clock the test moves.

#include "FakeLocalClock.h"
#include "SwTestHelpers.h"
#include "TestSupport.h"
#include "swclock/core/ExtrasFile.h"

#include "cli/ClockService.h"
#include "output/core/PrinterPort.h"
#include "swclock/core/SwClockFile.h"

#include <QTemporaryDir>
#include <QTest>
#include <atomic>

Q_DECLARE_METATYPE(SwitchPoint)

namespace {
// The local clock as the system reads it, at an instant the test sets.
class InstantClock final : public TLocalClock {
public:
    LocalTime Now() const override { return LocalTimeAt(utc.load(), 0); }
    std::atomic<qint64> utc { 0 };
};

// Every day, whatever the month: on at onH:onM:onS, off at offH:offM:offS.
SwitchPoint Daily(int onH, int onM, int onS, int offH, int offM, int offS)
{
    return Point({ 0, 0, onH, onM, onS, 0, 0, offH, offM, offS });
}
} // namespace

class TestClockService : public QObject {
    Q_OBJECT
private slots:
    // Started at 12:00:00.629, the service switches a point of 12:00:01 when
    // the clock shows 12:00:01.000, not at .629; and set back three hours it
    // takes the schedule's state for the new time instead of waiting.
    void switchesOnTheWholeSecondAndFollowsAClockSetFarBack()
    {
        TemporarySettings settings;
        const auto port = InstallRecordingPort();
        QTemporaryDir dir;
        const QString file = dir.filePath("Switch.tim");
        SwitchTable table = FreshTable();
        table.Channels[0][0] = Hourly(0, 1, 30, 0);
        QVERIFY(WriteFile(file, EncodeSwitchTim(table)));

        FakeLocalClock clock(LocalAt(2026, 5, 4, 12, 0, 0, 629));
        ClockService service(file, { table, {} }, ClockIdentityOf(file), clock);
        QTRY_COMPARE(port->Values(), Bytes({ 0x00 }));
        clock.Set(LocalAt(2026, 5, 4, 12, 0, 1, 0));
        QTRY_COMPARE(port->Values(), Bytes({ 0x00, 0x01 }));

        clock.Set(LocalAt(2026, 5, 4, 9, 45, 0, 0));
        QTRY_COMPARE(port->Values(), Bytes({ 0x00, 0x01, 0x00 }));
        service.Finish(false);
        QCOMPARE(port->Values(), Bytes({ 0x00, 0x01, 0x00 }));
        InstallOutputPort(nullptr);
    }

    // The extras beside the schedule are part of it: a holiday saved while
    // the clock runs switches its channel off, as a save of the schedule
    // would, though the extras file did not exist when the clock started.
    void followsASaveOfItsExtras()
    {
        TemporarySettings settings;
        const auto port = InstallRecordingPort();
        QTemporaryDir dir;
        const QString file = dir.filePath("Switch.tim");
        SwitchTable table = FreshTable();
        table.Channels[0][0] = Hourly(0, 0, 59, 59);
        QVERIFY(WriteFile(file, EncodeSwitchTim(table)));

        FakeLocalClock clock(LocalAt(2026, 5, 4, 12, 30, 0));
        ClockService service(file, { table, {} }, ClockIdentityOf(file), clock);
        QTRY_COMPARE(port->Values(), Bytes({ 0x01 }));

        ClockExtras extras;
        Holiday holiday;
        holiday.From = { 2026, 5, 1 };
        holiday.To = { 2026, 5, 10 };
        holiday.Channels = 0x01;
        extras.Holidays.push_back(holiday);
        QCOMPARE(SaveClockExtrasFile(ExtrasFileFor(file), extras), QString());
        QTRY_COMPARE(port->Values(), Bytes({ 0x01, 0x00 }));
        service.Finish(false);
        InstallOutputPort(nullptr);
    }

    // Channel 1 switched on before the clock went back; while the clock waits
    // to get back there, the schedule is saved again unchanged. The new table
    // takes over the wait: channel 1 is not switched again in the seconds
    // that come a second time, and channel 2, due after the wait, switches.
    // Europe/Berlin, the patterns as serve gets them.
    void aReloadKeepsTheWaitAfterAClockSetBack_data()
    {
        QTest::addColumn<qint64>("on"); // channel 1 switches on
        QTest::addColumn<qint64>("before"); // the clock just before it goes back
        QTest::addColumn<qint64>("back"); // where it went
        QTest::addColumn<qint64>("mark"); // channel 2 switches on, after the wait
        QTest::addColumn<SwitchPoint>("first");
        QTest::addColumn<SwitchPoint>("second");
        QTest::addColumn<int>("held"); // the pattern when the clock went back

        // 2026-05-04 10:10:00 UTC is 12:10:00 CEST; set back right after.
        const qint64 noon = 1777889400;
        for (const int minutes : { 30, 60, 120 })
            QTest::addRow("%d min back", minutes)
                << noon << noon << noon + 1 - minutes * 60 << noon + 30 << Daily(12, 10, 0, 13, 0, 0)
                << Daily(12, 10, 30, 13, 0, 0) << 0x01;
        // 2026-10-25 00:10:00 UTC is 02:10:00 CEST; at 01:00:00 UTC the clock
        // shows 02:00:00 CET, and the hour from 02:00 comes again.
        const qint64 autumn = 1792887000;
        QTest::newRow("the autumn hour")
            << autumn << autumn + 49 * 60 + 59 << autumn + 50 * 60 << autumn + 50 * 60 + 3600 + 30
            << Daily(2, 10, 0, 2, 50, 0) << Daily(3, 0, 30, 4, 0, 0) << 0x00;
    }
    void aReloadKeepsTheWaitAfterAClockSetBack()
    {
        QFETCH(qint64, on);
        QFETCH(qint64, before);
        QFETCH(qint64, back);
        QFETCH(qint64, mark);
        QFETCH(SwitchPoint, first);
        QFETCH(SwitchPoint, second);
        QFETCH(int, held);
        ZoneScope zone("Europe/Berlin");
        TemporarySettings settings;
        QTemporaryDir dir;
        const QString file = dir.filePath("Switch.tim");
        SwitchTable table = FreshTable();
        table.Channels[0][0] = first;
        table.Channels[1][0] = second;
        QVERIFY(WriteFile(file, EncodeSwitchTim(table)));

        InstantClock clock;
        clock.utc = on - 2;
        QList<TClockOutput> outputs;
        ClockService service(file, { table, {} }, ClockIdentityOf(file), clock,
            [&outputs](const TClockOutput &out) { outputs << out; });
        QTRY_COMPARE(outputs.size(), 1);
        clock.utc = on;
        QTRY_COMPARE(outputs.size(), 2);
        QCOMPARE(int(outputs.last().Pattern), 0x01);
        clock.utc = before;
        QTRY_COMPARE(int(outputs.last().Pattern), held);

        clock.utc = back;
        const auto reloaded = outputs.size();
        QVERIFY(WriteFile(file, EncodeSwitchTim(table)));
        QTRY_VERIFY_WITH_TIMEOUT(outputs.size() > reloaded && outputs.last().First, 10000);
        clock.utc = mark;
        QTRY_VERIFY(outputs.last().Pattern & 0x02);
        for (auto k = reloaded; k < outputs.size(); ++k) {
            QCOMPARE(int(outputs[k].Pattern & 0x01), held);
            QCOMPARE(int(outputs[k].Scheduled & 0x01), 0);
        }
        service.Finish(false);
    }
};

QTEST_GUILESS_MAIN(TestClockService)
#include "tst_clockservice.moc"
