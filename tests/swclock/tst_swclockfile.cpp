/*
 * Checks the byte image of a switch table and the list widget that loads and saves it. An image is
 * one count byte, then all points of channel 1, all of channel 2 and so on, each point being ten
 * 16-bit words. The helpers build tables and raw bytes, with which encoding, decoding and clamping
 * are compared in memory; the later tests put such images on disk and go through TSwClockList. The
 * result of a load has to be read together with its error text: true means there was no file to
 * load, false means success only while the error is empty.
 */
#include "SwTestHelpers.h"
#include "Unprivileged.h"
#include "swclock/SwClockList.h"
#include "swclock/core/SwClockFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

// QTest::addColumn and QFETCH carry values in a QVariant, which needs these types declared; the
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(SwitchPoint)
Q_DECLARE_METATYPE(SwitchTable)

namespace {
// A valid point that names its own place, so misplaced records show.
SwitchPoint Marked(int channel, int index)
{
    // All values stay inside the limits of ClampPoint, so a marked point survives loading
    // unchanged. The remainders by 8, 24 and 60 repeat together after 120 points, but the one by
    // 59 then differs by 2, which keeps all 255 indexes apart. Marked(7, 254) is 8, 6, 14, 14, 7
    // for on and 5, 7, 23, 45, 18 for off.
    return Point({ channel + 1, index % 8, index % 24, index % 60, channel, 12 - channel, 7, 23,
        59 - index % 60, index % 59 });
}

SwitchTable MarkedTable(int count)
{
    SwitchTable table;
    for (int c = 0; c < ChannelCount; ++c)
        for (int k = 0; k < count; ++k)
            table.Channels[c].push_back(Marked(c, k));
    return table;
}

// Channel and index count from 0, and the index must be below count because the vector access is
// not checked. Points that are not named stay empty.
SwitchTable TableOf(int count, std::initializer_list<std::tuple<int, int, SwitchPoint>> points)
{
    SwitchTable table;
    for (auto &channel : table.Channels)
        channel.assign(count, SwitchPoint {});
    for (auto &[c, k, p] : points)
        table.Channels[c][k] = p;
    return table;
}

// Writes each value as two bytes, low byte first, the order the image uses: 12 becomes 0C 00. Ten
// words make one 20-byte point.
QByteArray Words(std::initializer_list<int> words)
{
    QByteArray bytes;
    for (int w : words) {
        bytes.append(static_cast<char>(w & 0xFF));
        bytes.append(static_cast<char>((w >> 8) & 0xFF));
    }
    return bytes;
}

} // namespace

class TestSwClockFile : public QObject {
    Q_OBJECT
private slots:
    void freshTableImage()
    {
        const QByteArray image = EncodeSwitchTim(FreshTable());
        // One count byte and 8 channels of one 20-byte point: 1 + 8 * 20 = 161.
        QCOMPARE(image.size(), 161);
        QCOMPARE(image, QByteArray(1, '\x01') + QByteArray(160, '\0'));
        QCOMPARE(DecodeSwitchTim(image), FreshTable());
    }

    void pointOffset_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("offset");
        // The offset is 1 + 20 * (channel * count + index), with channel and index from 0. Channel
        // 3, point 2 of 3 gives 2 * 3 + 1 = 7 points before it, hence 141. The last of 255 starts
        // at 40781, exactly 20 bytes before the end of a 40801-byte image.
        QTest::newRow("first point") << 1 << 0 << 0 << 1;
        QTest::newRow("channel 8 of one point") << 1 << 7 << 0 << 141;
        QTest::newRow("channel 3 point 2 of 3") << 3 << 2 << 1 << 1 + 20 * 7;
        QTest::newRow("last of 255") << 255 << 7 << 254 << 1 + 20 * (7 * 255 + 254);
    }
    void pointOffset()
    {
        QFETCH(int, count);
        QFETCH(int, channel);
        QFETCH(int, index);
        QFETCH(int, offset);
        QCOMPARE(PointOffset(channel, index, count), offset);
        const SwitchTable table = MarkedTable(count);
        const QByteArray image = EncodeSwitchTim(table);
        QCOMPARE(image.size(), SwitchTimSize(count));
        // Where char is signed, a count of 255 would read as -1 without the cast.
        QCOMPARE(static_cast<std::uint8_t>(image[0]), count);
        const SwitchPoint p = Marked(channel, index);
        // Compares the raw bytes, which pins the order of the fields; a round trip alone would not
        // notice if encoder and decoder swapped two of them alike.
        QCOMPARE(image.mid(offset, SwitchPointBytes),
            Words({ p.OnMonth, p.OnDay, p.OnHour, p.OnMinute, p.OnSecond, p.OffMonth, p.OffDay, p.OffHour,
                p.OffMinute, p.OffSecond }));
        QCOMPARE(DecodeSwitchTim(image), table);
    }

    void clampPoint_data()
    {
        QTest::addColumn<SwitchPoint>("stored");
        QTest::addColumn<SwitchPoint>("loaded");
        // Month, day, hour and minute are cut to their upper limit, while a second above 59
        // becomes 0 instead of 59: 13, 40, 30, 75, 75 loads as 12, 31, 24, 59, 0.
        QTest::newRow("on-time out of range")
            << Point({ 13, 40, 30, 75, 75, 1, 1, 1, 1, 1 }) << Point({ 12, 31, 24, 59, 0, 1, 1, 1, 1, 1 });
        QTest::newRow("off-time out of range")
            << Point({ 1, 1, 1, 1, 1, 13, 40, 30, 75, 75 }) << Point({ 1, 1, 1, 1, 1, 12, 31, 24, 59, 0 });
        QTest::newRow("day 5 and minute 59 unchanged")
            << Point({ 3, 5, 10, 59, 7, 3, 5, 11, 59, 7 }) << Point({ 3, 5, 10, 59, 7, 3, 5, 11, 59, 7 });
        QTest::newRow("limits themselves unchanged") << Point({ 12, 31, 24, 59, 59, 12, 31, 24, 59, 59 })
                                                     << Point({ 12, 31, 24, 59, 59, 12, 31, 24, 59, 59 });
        QTest::newRow("second 60 becomes 0") << Point({ 0, 0, 0, 0, 60, 0, 0, 0, 0, 60 }) << SwitchPoint {};
        // The largest value a 16-bit word holds. Read as a signed word it would be -1 and miss the
        // upper limits.
        const int m = 65535;
        QTest::newRow("largest values")
            << Point({ m, m, m, m, m, m, m, m, m, m }) << Point({ 12, 31, 24, 59, 0, 12, 31, 24, 59, 0 });
        QTest::newRow("all zero unchanged") << SwitchPoint {} << SwitchPoint {};
    }
    void clampPoint()
    {
        QFETCH(SwitchPoint, stored);
        QFETCH(SwitchPoint, loaded);
        QCOMPARE(ClampPoint(stored), loaded);
        // Loading applies it to every point read.
        SwitchTable table = TableOf(2, { { 5, 1, stored } });
        // The out-of-range point sits among empty ones, so the comparison also shows that its
        // neighbours are left alone.
        QCOMPARE(DecodeSwitchTim(EncodeSwitchTim(table)), TableOf(2, { { 5, 1, loaded } }));
    }

    // Short files load what they hold; the rest is empty points.
    void shortImages_data()
    {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<SwitchTable>("table");
        const SwitchPoint a = Point({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 });
        // Sits in channel 7 in the row that cuts channel 8 short, to show that the channel before
        // the cut is complete. Hour 24 is within the limits and is kept.
        const SwitchPoint b = Point({ 12, 1, 24, 0, 0, 12, 1, 24, 30, 0 });
        QTest::newRow("empty file") << QByteArray() << FreshTable();
        QTest::newRow("count 0") << QByteArray(1, '\0') << FreshTable();
        // A count of 0 gives one empty point per channel, and the words behind it are not read
        // into that point.
        QTest::newRow("count 0 with points after it")
            << QByteArray(1, '\0') + Words({ 1, 2, 3 }) << FreshTable();
        QTest::newRow("count only") << QByteArray(1, '\x03') << TableOf(3, {});
        QTest::newRow("first point complete")
            << QByteArray(1, '\x02') + Words({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 })
            << TableOf(2, { { 0, 0, a } });
        // The second point has all five on-words but no off-words; it is dropped whole, so no
        // point ends up with an on-time alone.
        QTest::newRow("partial point is empty")
            << QByteArray(1, '\x02') + Words({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }) + Words({ 12, 1, 24, 0, 0 })
            << TableOf(2, { { 0, 0, a } });
        // Only the high byte of the very last word is missing, and that is enough to leave the
        // point of channel 8 empty.
        QTest::newRow("channel 8 cut short")
            << EncodeSwitchTim(TableOf(1, { { 6, 0, b }, { 7, 0, a } })).chopped(1)
            << TableOf(1, { { 6, 0, b } });
        QTest::newRow("bytes after the last point ignored") << EncodeSwitchTim(TableOf(1, { { 7, 0, a } }))
                + Words({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }) << TableOf(1, { { 7, 0, a } });
    }
    void shortImages()
    {
        QFETCH(QByteArray, image);
        QFETCH(SwitchTable, table);
        QCOMPARE(DecodeSwitchTim(image), table);
    }

    void load255Points()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Switch.tim"));
        // 255 is the largest count the one count byte can hold.
        const SwitchTable table = MarkedTable(255);
        QVERIFY(WriteFile(path, EncodeSwitchTim(table)));
        QCOMPARE(QFileInfo(path).size(), 1 + 160 * 255);
        TSwClockList list(nullptr);
        QString error;
        QCOMPARE(list.LoadFromFile(path, &error), false);
        QCOMPARE(error, QString());
        QCOMPARE(list.PointCount(), 255);
        QCOMPARE(list.count(), ChannelCount);
        QCOMPARE(list.Table(), table);
        QCOMPARE(list.ChannelPoint(7, 254), Marked(7, 254));
    }

    void loadMissingFile()
    {
        QTemporaryDir dir;
        TSwClockList list(nullptr);
        QString error;
        // A missing file is no error: the result is true, the error text stays empty and no
        // channels are made.
        QCOMPARE(list.LoadFromFile(dir.filePath(QStringLiteral("Switch.tim")), &error), true);
        QCOMPARE(list.count(), 0);
        QCOMPARE(error, QString());
    }

    void loadReadOnlyFile()
    {
        QTemporaryDir dir;
        // QTemporaryDir makes a directory for its owner only. The others need to read and enter
        // it, or the load after dropping privileges would fail for the wrong reason.
        QVERIFY(QFile::setPermissions(dir.path(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
        const QString path = dir.filePath(QStringLiteral("Switch.tim"));
        const SwitchTable table = MarkedTable(3);
        QVERIFY(WriteFile(path, EncodeSwitchTim(table)));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadOther));
        const QByteArray before = ReadFile(path);

        TSwClockList list(nullptr);
        QString error;
        // Permission bits do not stop root, so the rest of the test needs an ordinary user. Being
        // declared after the directory object, this one is destroyed before the directory is
        // removed.
        AsUnprivileged unprivileged;
        if (!unprivileged.Effective())
            QSKIP("cannot drop privileges, so the file would not be read-only");
        QCOMPARE(list.LoadFromFile(path, &error), false);
        QCOMPARE(list.Table(), table);

        // Makes the table differ from the file, so that a save which wrote anything would show in
        // the last comparison.
        list.InsertPoint();
        const QString reason = list.SaveToFile(path);
        QVERIFY2(!reason.isEmpty(), "saving over a read-only file must fail");
        QVERIFY(reason.contains(path));
        QCOMPARE(ReadFile(path), before);
    }

    // A file that opens but cannot be read is an error, and the list stays without channels.
    void loadReadError()
    {
        TSwClockList list(nullptr);
        QString error;
        // Opening this file works, but reading from its start fails because address 0 is not
        // mapped.
        QCOMPARE(list.LoadFromFile(QStringLiteral("/proc/self/mem"), &error), false);
        QVERIFY(!error.isEmpty());
        QVERIFY(error.contains(QStringLiteral("/proc/self/mem")));
        QCOMPARE(list.count(), 0);
    }

    // A device or FIFO at the name is an error at once (a FIFO nobody writes
    // to must not hold the window up); a folder is met like a missing file.
    // Either way the list stays without channels.
    void loadRefusesWhatIsNoFile_data()
    {
        QTest::addColumn<QString>("make");
        QTest::addColumn<bool>("notLoaded");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a FIFO") << "fifo" << false << ": Not a file";
        QTest::newRow("a link to an endless device") << "link to /dev/zero" << false << ": Not a file";
        QTest::newRow("a folder") << "folder" << true << "";
    }

    void loadRefusesWhatIsNoFile()
    {
        QFETCH(QString, make);
        QFETCH(bool, notLoaded);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Switch.tim"));
        if (make == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (make == QLatin1String("folder"))
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Switch.tim")));
        else
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        TSwClockList list(nullptr);
        QString error;
        QCOMPARE(list.LoadFromFile(path, &error), notLoaded);
        // The error text is the path directly followed by the reason; a folder gives no text at
        // all.
        QCOMPARE(error, reason.isEmpty() ? QString() : path + reason);
        QCOMPARE(list.count(), 0);
    }

    void saveWritesTheTable()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Switch.tim"));
        // The old file is 32001 bytes long and the new one 161, so any old bytes left behind the
        // new image would show.
        QVERIFY(WriteFile(path, EncodeSwitchTim(MarkedTable(200))));
        TSwClockList list(nullptr);
        list.CreateChannels(true);
        QCOMPARE(list.SaveToFile(path), QString());
        QCOMPARE(ReadFile(path), QByteArray(1, '\x01') + QByteArray(160, '\0'));
        // The listing proves that no temporary file stays beside the saved one.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("Switch.tim") });
    }

    // A save that cannot be completed (here: the file size limit standing in
    // for a full disk) reports why and leaves the old file as it was.
    void failedSaveKeepsOldFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Switch.tim"));
        const QByteArray old = EncodeSwitchTim(MarkedTable(2));
        QVERIFY(WriteFile(path, old));
        TSwClockList list(nullptr);
        QCOMPARE(list.LoadFromFile(path, nullptr), false);
        // Twelve points make an image of 1 + 160 * 12 = 1921 bytes, well over the limit of 200 set
        // below.
        for (int i = 0; i < 10; ++i)
            list.InsertPoint();

        rlimit saved {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it
        // lets the write fail with an error that SaveToFile can report.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // Only the soft limit is lowered; the hard limit stays, so the process may raise the soft
        // one again.
        small.rlim_cur = 200;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        const QString reason = list.SaveToFile(path);
        // Limit and handler go back before any check, because a failed check leaves the function
        // at once and every later write of the process would still be limited.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);

        QVERIFY(!reason.isEmpty());
        QCOMPARE(ReadFile(path), old);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("Switch.tim") });
    }

    // A writable "Switch.tim" in a directory the user may not write saves in place.
    void saveWhereNoNewFileCanBeMade()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Switch.tim"));
        QVERIFY(WriteFile(path, EncodeSwitchTim(MarkedTable(2))));
        ::chmod(QFile::encodeName(path).constData(), 0666);
        ::chmod(QFile::encodeName(dir.path()).constData(), 0555);
        TSwClockList list(nullptr);
        QCOMPARE(list.LoadFromFile(path, nullptr), false);
        // Without a change the last comparison would also pass if nothing had been written.
        list.InsertPoint();
        QString reason;
        {
            // The block confines the reduced rights to the save; the directory's mode is set back
            // after it.
            AsUnprivileged unprivileged;
            if (!unprivileged.Effective())
                QSKIP("cannot drop privileges, so the directory would be writable");
            reason = list.SaveToFile(path);
        }
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
        QCOMPARE(reason, QString());
        QCOMPARE(ReadFile(path), EncodeSwitchTim(list.Table()));
    }

    void saveOverDirectoryFails()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Switch.tim"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Switch.tim")));
        TSwClockList list(nullptr);
        list.CreateChannels(true);
        QVERIFY(!list.SaveToFile(path).isEmpty());
        // The folder must still be there, neither replaced nor removed by the failed save.
        QVERIFY(QFileInfo(path).isDir());
    }
};

QTEST_MAIN(TestSwClockFile)
#include "tst_swclockfile.moc"
