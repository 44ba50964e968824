// zrl8 points through the built program: a session on one file, a file the
// window saved, the command lines it refuses, and a clock that runs while
// the verb changes its file.

#include "FakeLocalClock.h"
#include "ProgramRun.h"
#include "SwTestHelpers.h"
#include "TestSupport.h"

#include "cli/ClockService.h"
#include "output/core/PrinterPort.h"
#include "swclock/core/SwClockFile.h"

#include <QTemporaryDir>
#include <QTest>

namespace {
using Run = ProgramRun;

// For runs that may fail: code, out and err come back for the test to compare.
Run Points(const QString &dir, const QStringList &args)
{
    return RunVerb(dir, QStringLiteral("points"), args);
}

Run PointsOk(const QString &dir, const QStringList &args)
{
    return RunVerbOk(dir, QStringLiteral("points"), args);
}

// A table as the window saves it, with what only the window's fields can
// make: an every-hour point and a weekday beyond Saturday, at index 2 of 3.
SwitchTable WindowTable()
{
    SwitchTable table = FreshTable();
    // A table has the same number of points for each channel, so all of them grow together, even
    // those that stay empty.
    for (auto &channel : table.Channels)
        channel.resize(3);
    // Five numbers for on, then five for off: month, day, hour, minute, second. Month 0 and day 0
    // mean every one, and days count from Sunday as 1, so this is Monday 08:00:00 to 17:00:00.
    table.Channels[0][0] = Point({ 0, 2, 8, 0, 0, 0, 2, 17, 0, 0 });
    table.Channels[0][1] = Hourly(15, 0, 45, 0);
    // Month 12 with day 9, past Saturday's 7. The listing shows such a day as its bare number,
    // "dec 9".
    table.Channels[6][1] = Point({ 12, 9, 6, 30, 0, 0, 0, 7, 0, 0 });
    table.Channels[7][2] = Point({ 0, 0, 22, 0, 0, 0, 0, 6, 0, 0 });
    return table;
}
} // namespace

class TestPoints : public QObject {
    Q_OBJECT

private slots:
    // From no file to a schedule that `next` runs, each change saved and
    // shown, and the file the image of exactly what was shown.
    void session()
    {
        QTemporaryDir dir;
        // Unlike the extras, a missing schedule is an error when it is listed, and looking at it
        // must not create it.
        const Run missing = Points(dir.path(), {});
        QCOMPARE(missing.code, 1);
        QCOMPARE(missing.err, QStringLiteral("zrl8 points: Switch.tim: No such file or directory\n"));
        QVERIFY(!QFile::exists(dir.filePath("Switch.tim")));

        // "add" is the change that may start without a file; "clear" on a missing one is refused.
        QCOMPARE(PointsOk(dir.path(), { "add", "1", "--on", "mon 08:00:00", "--off", "mon 17:00:00" }).out,
            QStringLiteral("channel 1 point 1: on mon 08:00:00 off mon 17:00:00\n"));
        // Still one point per channel: the new point took the empty place of the fresh table
        // instead of adding an index.
        QCOMPARE(ReadFile(dir.filePath("Switch.tim")).size(), SwitchTimSize(1));
        QCOMPARE(PointsOk(dir.path(), { "add", "1", "--on", "sat 09:00", "--off", "sat 12:00" }).code, 0);
        // This goes into channel 2's point 1, which is there and empty, so the table does not
        // grow. The "*" for the hour is stored as 24, as the expected table below shows.
        QCOMPARE(PointsOk(dir.path(), { "add", "2", "--on", "jul *:00:00", "--off=jul *:30:00" }).code, 0);
        QCOMPARE(
            PointsOk(dir.path(), { "set", "1", "2", "--on", "sun 09:00:00", "--off", "sun 12:00:00" }).code,
            0);
        const QString listed = QStringLiteral("channel 1 point 1: on mon 08:00:00 off mon 17:00:00\n"
                                              "channel 1 point 2: on sun 09:00:00 off sun 12:00:00\n"
                                              "channel 2 point 1: on jul *:00:00 off jul *:30:00\n");
        QCOMPARE(PointsOk(dir.path(), {}).out, listed);
        QCOMPARE(PointsOk(dir.path(), { "Switch.tim" }).out, listed);

        SwitchTable expected = FreshTable();
        for (auto &channel : expected.Channels)
            channel.resize(2);
        expected.Channels[0][0] = Point({ 0, 2, 8, 0, 0, 0, 2, 17, 0, 0 });
        expected.Channels[0][1] = Point({ 0, 1, 9, 0, 0, 0, 1, 12, 0, 0 });
        expected.Channels[1][0] = Point({ 7, 0, 24, 0, 0, 7, 0, 24, 30, 0 });
        QCOMPARE(ReadFile(dir.filePath("Switch.tim")), EncodeSwitchTim(expected));

        // 2026-05-03 is a Sunday, so channel 1's second point gives both lines. The July point is
        // silent in May, and Monday's would only come after the two asked for.
        const Run next = RunProgram(dir.path(), { "next", "-n", "2", "--from", "2026-05-03 00:00:00" });
        QCOMPARE(next.code, 0);
        QCOMPARE(next.out, QStringLiteral("2026-05-03 09:00:00 1 on\n2026-05-03 12:00:00 1 off\n"));

        // The second index goes once no channel uses it.
        QCOMPARE(PointsOk(dir.path(), { "clear", "1", "2" }).code, 0);
        QCOMPARE(ReadFile(dir.filePath("Switch.tim")).size(), SwitchTimSize(1));
        // Channel 1 is empty now, but index 1 stays because channel 2 still uses it.
        QCOMPARE(PointsOk(dir.path(), { "clear", "1", "1" }).out,
            QStringLiteral("channel 2 point 1: on jul *:00:00 off jul *:30:00\n"));
        QCOMPARE(PointsOk(dir.path(), { "clear", "2", "1" }).out, QStringLiteral("no points\n"));
        // Clearing the last point leaves the file in place, with the one empty point per channel
        // of a fresh table.
        QCOMPARE(ReadFile(dir.filePath("Switch.tim")), EncodeSwitchTim(FreshTable()));
    }

    // A file the window saved: listed as the window holds it, and changed in
    // the one point asked for; the window's reader gets the same table back
    // with that point alone changed.
    void fileOfTheWindow()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("Garden.tim");
        QVERIFY(WriteFile(file, EncodeSwitchTim(WindowTable())));
        // Empty places are passed over but still counted: channel 7 starts with point 2 and
        // channel 8 with point 3, and these are the numbers "set" and "clear" take.
        QCOMPARE(Points(dir.path(), { "Garden.tim" }).out,
            QStringLiteral("channel 1 point 1: on mon 08:00:00 off mon 17:00:00\n"
                           "channel 1 point 2: on *:15:00 off *:45:00\n"
                           "channel 7 point 2: on dec 9 06:30:00 off 07:00:00\n"
                           "channel 8 point 3: on 22:00:00 off 06:00:00\n"));
        const Run set
            = Points(dir.path(), { file, "set", "7", "2", "--on", "dec sat 06:30:00", "--off", "07:00" });
        QCOMPARE(set.code, 0);
        SwitchTable expected = WindowTable();
        // Only the day of "on" differs, from 9 to 7 for Saturday; the other times given to "set"
        // repeat what was there.
        expected.Channels[6][1].OnDay = 7;
        const QByteArray saved = ReadFile(file);
        QCOMPARE(saved, EncodeSwitchTim(expected));
        QVERIFY(DecodeSwitchTim(saved) == expected);
        QVERIFY(!QFile::exists(dir.filePath("Switch.tim")));
    }

    void refusals_data()
    {
        QTest::addColumn<QByteArray>("file"); // Switch.tim before; empty: none
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        const QByteArray window = EncodeSwitchTim(WindowTable());
        // Valid times, so that the rows using them are refused for something else.
        const QStringList times { "--on", "mon 08:00:00", "--off", "mon 17:00:00" };
        QTest::newRow("unknown change")
            << window << QStringList { "move", "1", "1" } << 2 << "unknown change 'move'";
        QTest::newRow("channel 9") << window << QStringList { "add", "9" } + times << 2
                                   << "'9' is no channel 1 to 8";
        QTest::newRow("point beyond the table") << window << QStringList { "clear", "1", "4" } << 2
                                                << "there is no point 4: the table has 3 per channel";
        QTest::newRow("wrong time") << window
                                    << QStringList { "set", "1", "1", "--on", "mon 8:00:00", "--off",
                                           "monday 9:00" }
                                    << 2 << "--off 'monday 9:00' is no time [MONTH] [DAY] HH:MM:SS";
        QTest::newRow("time unquoted")
            << window << QStringList { "add", "1", "--on", "mon", "08:00" } << 2
            << "'08:00' is a word too many; a time of several words goes in quotes";
        // A point with all its numbers at 0 marks an empty place, so adding one would save nothing
        // that could be listed or cleared.
        QTest::newRow("the empty point")
            << window << QStringList { "add", "1", "--on", "00:00:00", "--off", "00:00:00" } << 2
            << "on and off at 00:00:00 on every day is the empty point";
        // The words are checked before the file: code 2 with no file there, where "clear" with
        // good words gets 1.
        QTest::newRow("wrong words, no file")
            << QByteArray() << QStringList { "add", "1", "--on", "25:00", "--off", "08:00" } << 2
            << "--on '25:00' is no time";
        QTest::newRow("clear, no file") << QByteArray() << QStringList { "clear", "1", "1" } << 1
                                        << "Switch.tim: No such file or directory";
        QTest::newRow("file cut short") << window.left(200) << QStringList { "add", "1" } + times << 1
                                        << "Switch.tim: 200 bytes, but 3 switch points per channel need 481";
        // All 255 places of all channels are taken, so there is neither an empty point to fill nor
        // room for another index.
        SwitchTable full = FreshTable();
        for (auto &channel : full.Channels)
            channel.assign(MaxPointCount, Hourly(0, 0, 30, 0));
        QTest::newRow("no room") << EncodeSwitchTim(full) << QStringList { "add", "3" } + times << 1
                                 << "channel 3 has no empty point, and a table holds at most 255";
    }

    // One line on what is wrong, and the file as it was, byte for byte.
    void refusals()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath("Switch.tim");
        if (!file.isEmpty())
            QVERIFY(WriteFile(path, file));
        const Run run = Points(dir.path(), args);
        QCOMPARE(run.code, code);
        QVERIFY2(run.err.startsWith("zrl8 points: " + message), qPrintable(run.err));
        // Just one line, even for code 2: this verb does not print its usage after a refusal as
        // "extras" does.
        QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
        QCOMPARE(run.out, QString());
        if (file.isEmpty())
            QVERIFY(!QFile::exists(path));
        else
            QCOMPARE(ReadFile(path), file);
    }

    // A clock running on the file switches a point the verb adds, as it
    // does for a save of the window.
    void aRunningClockTakesAChange()
    {
        TemporarySettings settings;
        const auto port = InstallRecordingPort();
        QTemporaryDir dir;
        const QString file = dir.filePath("Switch.tim");
        SwitchTable table = FreshTable();
        // Channel 1 is on from 12:00 to 13:00 every day. The clock below stands at 12:30, so the
        // service has something to switch on at once.
        table.Channels[0][0] = Point({ 0, 0, 12, 0, 0, 0, 0, 13, 0, 0 });
        QVERIFY(WriteFile(file, EncodeSwitchTim(table)));

        FakeLocalClock clock(LocalAt(2026, 5, 4, 12, 30, 0));
        // The service gets the table and the identity of the file as just written, so the file has
        // to be saved before this line.
        ClockService service(file, { table, {} }, ClockIdentityOf(file), clock);
        // Waiting for the first value makes sure the service runs on the old table before the file
        // changes. Bit 0 is channel 1.
        QTRY_COMPARE(port->Values(), Bytes({ 0x01 }));
        QCOMPARE(Points(dir.path(), { "add", "2", "--on", "mon 12:00:00", "--off", "mon 13:00:00" }).code, 0);
        // The new point also covers Monday 12:30, so channel 2 joins at once: 0x01 | 0x02 = 0x03.
        // The longer wait leaves time for the service to notice the saved file.
        QTRY_COMPARE_WITH_TIMEOUT(port->Values(), Bytes({ 0x01, 0x03 }), 10000);
        // The service writes to the port, so it has to finish before the port is taken out.
        service.Finish(false);
        InstallOutputPort(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestPoints)
#include "tst_points.moc"
