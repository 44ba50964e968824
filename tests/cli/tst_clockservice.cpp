// The switch clock as the verbs run it, in this process: a recording port
// and a clock the test moves.

#include "FakeLocalClock.h"
#include "SwTestHelpers.h"
#include "TestSupport.h"

#include "cli/ClockService.h"
#include "output/core/PrinterPort.h"
#include "swclock/core/SwClockFile.h"

#include <QTemporaryDir>
#include <QTest>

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
};

QTEST_GUILESS_MAIN(TestClockService)
#include "tst_clockservice.moc"
