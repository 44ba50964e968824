// The window and `zrl8 points` on one file: what the window saves, the
// points change in one point only, and the window opens what they saved.

#include "SwTestHelpers.h"
#include "cli/ScheduleFileArgument.h"
#include "swclock/SwClockList.h"
#include "swclock/core/PointEdit.h"
#include "swclock/core/SwClockFile.h"

#include <QTemporaryDir>
#include <QTest>

class TestPointsWindow : public QObject {
    Q_OBJECT

private slots:
    void bothWaysThroughTheFile()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("Switch.tim");
        QWidget window;
        auto *saving = new TSwClockList(&window);
        saving->CreateChannels(true);
        // CreateChannels(true) leaves one point per channel, so two inserts make the three that
        // index 2 of channel 6 needs.
        saving->InsertPoint();
        saving->InsertPoint();
        saving->SetChannelPoint(0, 0, Hourly(15, 0, 45, 0));
        saving->SetChannelPoint(5, 2, Point({ 12, 7, 6, 30, 0, 12, 7, 7, 0, 0 }));
        QCOMPARE(saving->SaveToFile(file), QString());

        // The command counts channels and points from 1, so "2", "2" is Channels[1][1] in the
        // table.
        const PointsSave saved
            = ChangePointsFile(file, { "set", "2", "2", "--on", "mon 08:00:00", "--off", "mon 17:00:00" });
        // Joining the two messages makes either kind of failure show up in the one comparison.
        QCOMPARE(saved.Problem + saved.Failure, QString());
        QCOMPARE(ShowPoints(saved.Table),
            QStringLiteral("channel 1 point 1: on *:15:00 off *:45:00\n"
                           "channel 2 point 2: on mon 08:00:00 off mon 17:00:00\n"
                           "channel 6 point 3: on dec sat 06:30:00 off dec sat 07:00:00\n"));

        auto *opening = new TSwClockList(&window);
        // False means the file was not taken for a missing one; the values compared below show
        // that it was read.
        QCOMPARE(opening->LoadFromFile(file, nullptr), false);
        QCOMPARE(opening->PointCount(), 3);
        QCOMPARE(opening->ChannelPoint(0, 0), Hourly(15, 0, 45, 0));
        // Weekdays count from Sunday as 1, so mon is stored as 2, just as the sat shown above is
        // 7.
        QCOMPARE(opening->ChannelPoint(1, 1), Point({ 0, 2, 8, 0, 0, 0, 2, 17, 0, 0 }));
        QCOMPARE(opening->ChannelPoint(5, 2), Point({ 12, 7, 6, 30, 0, 12, 7, 7, 0, 0 }));
        // Comparing whole tables also covers the 21 points that are not looked at one by one.
        SwitchTable expected = saving->Table();
        expected.Channels[1][1] = Point({ 0, 2, 8, 0, 0, 0, 2, 17, 0, 0 });
        QVERIFY(opening->Table() == expected);
    }
};

QTEST_MAIN(TestPointsWindow)
#include "tst_pointswindow.moc"
