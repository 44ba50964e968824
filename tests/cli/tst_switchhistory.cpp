// The switchings kept across restarts: the file's lines, what a load makes of
// a damaged or huge file, the trim, and the pages back in time.

#include "cli/SwitchHistory.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// Builds a switching from its index alone, so a test can name the record it expects by number. The
// patterns chain, one record's After being the next one's Before, and the casts wrap them:
// Record(255) goes from 0xff to 0x00.
SwitchRecord Record(int i)
{
    // Ten a second: ordered and distinct for a few hours' worth.
    const int ms = i * 100;
    // Fixed widths with leading zeros make the text sort as the time does. For i = 36001, ms is
    // 3600100 and the time reads 01:00:00.100. From i = 864000, a full day, the times repeat.
    return { QStringLiteral("2026-12-18 %1:%2:%3.%4")
                 .arg(ms / 3'600'000 % 24, 2, 10, QLatin1Char('0'))
                 .arg(ms / 60'000 % 60, 2, 10, QLatin1Char('0'))
                 .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
                 .arg(ms % 1000, 3, 10, QLatin1Char('0')),
        static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i + 1), QStringLiteral("clock") };
}

// A file that cannot be opened reads as empty, so a missing file shows up as a failed comparison
// in the caller.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QStringList Times(const std::vector<SwitchRecord> &records)
{
    QStringList times;
    for (const SwitchRecord &r : records)
        times << r.Time;
    return times;
}

} // namespace

class TestSwitchHistory : public QObject {
    Q_OBJECT

private slots:
    void keptAcrossALoad()
    {
        QTemporaryDir dir;
        // Neither folder exists yet: a load without a file gives no warning, and the appends
        // succeed only if the folders are made on the way.
        const QString file = dir.filePath("state/zrl8/history.log");
        {
            SwitchHistory history(file);
            QCOMPARE(history.Load(), QString());
            QCOMPARE(history.Append(Record(1)), QString());
            QCOMPARE(history.Append({ Record(2).Time, 0xff, 0x00, QStringLiteral("web") }), QString());
        }
        QCOMPARE(ReadAll(file),
            QByteArray("2026-12-18 00:00:00.100 01 02 clock\n2026-12-18 00:00:00.200 ff 00 web\n"));
        SwitchHistory again(file);
        QCOMPARE(again.Load(), QString());
        QCOMPARE(again.Records().size(), 2u);
        QCOMPARE(again.Records().back().Before, 0xff);
        QCOMPARE(again.Records().back().After, 0x00);
        QCOMPARE(again.Records().back().Source, "web");
    }

    // The damage a crash, a disk or a stranger leaves: what is whole is kept,
    // the file is written anew, and the next line starts on a line of its own.
    void damagedFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("kept");
        QTest::addColumn<QString>("warning"); // a part of it; empty: none

        const QByteArray a = SwitchHistory::Line(Record(1));
        const QByteArray b = SwitchHistory::Line(Record(2));
        QTest::newRow("whole") << a + b << 2 << "";
        QTest::newRow("the last line cut short") << a + b.left(30) << 1 << "cut short";
        // What is left ends in "cloc", a source that would pass; the missing newline alone tells
        // that the line is unfinished.
        QTest::newRow("cut inside the source") << a + b.chopped(2) << 1 << "cut short";
        QTest::newRow("lines of garbage between")
            << a + "garbage\n\x01\x02\xff\n" + b << 2 << "2 lines that make no sense";
        QTest::newRow("a bad pattern")
            << QByteArray("2026-12-18 00:00:00.100 0g 02 clock\n") + b << 1 << "1 lines";
        // Also two characters long, and a number parser that takes a sign would accept it.
        QTest::newRow("a signed pattern")
            << QByteArray("2026-12-18 00:00:00.100 -1 02 clock\n") + b << 1 << "1 lines";
        // Every digit is in place, so the date has to be checked against the calendar and not just
        // for its shape.
        QTest::newRow("no such day") << QByteArray("2026-02-30 00:00:00.100 00 02 clock\n") + b << 1
                                     << "1 lines";
        QTest::newRow("a source with a space") << a.chopped(1) + " x\n" + b << 1 << "1 lines";
        // The x's follow the source directly and make a line of 235 characters; without a limit on
        // length it would pass as one long word.
        QTest::newRow("a line too long") << a.chopped(1) + QByteArray(200, 'x') + '\n' + b << 1 << "1 lines";
        // Without a newline the 5000 zero bytes are one unfinished last line, hence the same
        // warning as for a cut.
        QTest::newRow("binary") << QByteArray(5000, '\0') << 0 << "cut short";
        QTest::newRow("empty") << QByteArray() << 0 << "";
    }

    void damagedFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, kept);
        QFETCH(QString, warning);
        QTemporaryDir dir;
        const QString file = dir.filePath("history.log");
        QVERIFY(WriteAll(file, content));
        {
            SwitchHistory history(file);
            const QString said = history.Load();
            // Any text contains the empty string, so a load expected to be silent needs a check of
            // its own.
            QVERIFY2(warning.isEmpty() ? said.isEmpty() : said.contains(warning), qPrintable(said));
            QCOMPARE(int(history.Records().size()), kept);
            QCOMPARE(history.Append(Record(3)), QString());
        }
        SwitchHistory again(file);
        // A silent second load shows that the file was repaired and not just read past: had half a
        // line stayed, Record(3) would have been glued to it.
        QCOMPARE(again.Load(), QString());
        QCOMPARE(int(again.Records().size()), kept + 1);
        QCOMPARE(again.Records().back().Time, Record(3).Time);
    }

    // However large the file, a load reads its tail alone.
    void aHugeFileIsReadFromItsEnd()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("history.log");
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            QVERIFY(out.resize(64ll * 1024 * 1024));
            QVERIFY(out.seek(out.size()));
            // The leading newline ends the zeros that resize filled in; without it the record
            // would be the tail of one enormous line.
            out.write("\n" + SwitchHistory::Line(Record(7)));
        }
        SwitchHistory history(file);
        QVERIFY(history.Load().contains("only its last"));
        QCOMPARE(history.Records().size(), 1u);
        QCOMPARE(history.Records().back().Time, Record(7).Time);
        // The load has also written the file anew with its one whole line, 36 bytes in place of 64
        // MiB.
        QVERIFY(QFile(file).size() < 1024);
    }

    void notAFile_data()
    {
        QTest::addColumn<bool>("fifo");
        QTest::newRow("a folder") << false;
        QTest::newRow("a FIFO") << true;
    }

    // Neither read nor written: a FIFO would wait for a writer, or a reader.
    void notAFile()
    {
        QFETCH(bool, fifo);
        QTemporaryDir dir;
        const QString path = fifo ? dir.filePath("history.log") : dir.path();
        if (fifo)
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        SwitchHistory history(path);
        QVERIFY(history.Load().contains("not a regular file"));
        QVERIFY(!history.Append(Record(1)).isEmpty());
        // Said once, not at every switching.
        QCOMPARE(history.Append(Record(2)), QString());
        // Neither switching reached a file, yet both stay in memory for this run.
        QCOMPARE(history.Records().size(), 2u);
    }

    // Past MostLines the file goes back to the newest Kept; what switches
    // while the trim writes follows it.
    void trimmed()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("history.log");
        SwitchHistory history(file);
        QCOMPARE(history.Load(), QString());
        // The loop appends MostLines + 1 records, so its last one goes past the limit and sets off
        // the trim; the append after it may meet the trim still at work.
        for (int i = 0; i <= SwitchHistory::MostLines; ++i)
            QCOMPARE(history.Append(Record(i)), QString());
        QCOMPARE(history.Append(Record(SwitchHistory::MostLines + 1)), QString());
        // Waits for the trim to end; read before that, the file could still be the untrimmed one.
        history.Settle();
        QCOMPARE(int(history.Records().size()), SwitchHistory::Kept);
        const QByteArray bytes = ReadAll(file);
        // The line appended after the trim began comes on top of Kept. Were MostLines 10 and Kept
        // 4, records 0 to 10 would be trimmed to 7 to 10 and 11 would follow: five lines, the
        // first being 10 + 1 - 4 = 7. Memory would hold 8 to 11.
        QCOMPARE(int(bytes.count('\n')), SwitchHistory::Kept + 1);
        QVERIFY(bytes.startsWith(
            SwitchHistory::Line(Record(SwitchHistory::MostLines + 1 - SwitchHistory::Kept))));
        QVERIFY(bytes.endsWith(SwitchHistory::Line(Record(SwitchHistory::MostLines + 1))));
        SwitchHistory again(file);
        QCOMPARE(again.Load(), QString());
        QCOMPARE(int(again.Records().size()), SwitchHistory::Kept);
        QCOMPARE(again.Records().back().Time, Record(SwitchHistory::MostLines + 1).Time);
    }

    // Switchings in one millisecond each get one of their own, so that a page
    // that ends between them loses none; a clock set back keeps its time.
    void timesInOrder_data()
    {
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("kept");

        QTest::newRow("later") << "2026-12-18 07:00:00.100"
                               << "2026-12-18 07:00:00.200"
                               << "2026-12-18 07:00:00.200";
        QTest::newRow("the same millisecond") << "2026-12-18 07:00:00.100"
                                              << "2026-12-18 07:00:00.100"
                                              << "2026-12-18 07:00:00.101";
        QTest::newRow("over midnight") << "2026-12-31 23:59:59.999"
                                       << "2026-12-31 23:59:59.999"
                                       << "2027-01-01 00:00:00.000";
        // Being 400 ms behind is taken as jitter and gives one millisecond after the last entry;
        // an hour behind is taken as a clock set back.
        QTest::newRow("a little behind") << "2026-12-18 07:00:00.500"
                                         << "2026-12-18 07:00:00.100"
                                         << "2026-12-18 07:00:00.501";
        QTest::newRow("set back an hour") << "2026-12-18 07:00:00.500"
                                          << "2026-12-18 06:00:00.500"
                                          << "2026-12-18 06:00:00.500";
    }

    void timesInOrder()
    {
        QFETCH(QString, last);
        QFETCH(QString, time);
        QFETCH(QString, kept);
        QTemporaryDir dir;
        SwitchHistory history(dir.filePath("history.log"));
        history.Append({ last, 0, 1, QStringLiteral("web") });
        history.Append({ time, 1, 2, QStringLiteral("web") });
        QCOMPARE(history.Records().back().Time, kept);
        // Older leaves out the entry at the bound itself, so just the first one comes back. With
        // the clock set back the second entry has the earlier time, so that row is not asked.
        if (kept > last)
            QCOMPARE(history.Older(5, kept).Records.size(), 1u);
    }

    void pages_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QList<int>>("expected"); // of Record(1..5)
        QTest::addColumn<bool>("more");

        QTest::newRow("the newest") << 2 << QString() << QList<int> { 4, 5 } << true;
        QTest::newRow("all") << 5 << QString() << QList<int> { 1, 2, 3, 4, 5 } << false;
        QTest::newRow("more than kept") << 50 << QString() << QList<int> { 1, 2, 3, 4, 5 } << false;
        // The bound is exclusive, so the time of the oldest entry already shown asks for the next
        // page. Records 2 and 3 are the newest before it, and 1 is still to come.
        QTest::newRow("before an entry's time") << 2 << Record(4).Time << QList<int> { 2, 3 } << true;
        // A full page does not by itself mean more: nothing is older than record 1.
        QTest::newRow("the last page") << 2 << Record(3).Time << QList<int> { 1, 2 } << false;
        // The bound need not match an entry: .250 lies between .200 and .300.
        QTest::newRow("between two") << 1 << QStringLiteral("2026-12-18 00:00:00.250") << QList<int> { 2 }
                                     << true;
        QTest::newRow("before the oldest") << 2 << Record(1).Time << QList<int> {} << false;
        QTest::newRow("after the newest")
            << 1 << QStringLiteral("2027-01-01 00:00:00.000") << QList<int> { 5 } << true;
    }

    void pages()
    {
        QFETCH(int, count);
        QFETCH(QString, before);
        QFETCH(QList<int>, expected);
        QFETCH(bool, more);
        QTemporaryDir dir;
        SwitchHistory history(dir.filePath("history.log"));
        for (int i = 1; i <= 5; ++i)
            history.Append(Record(i));
        QStringList times;
        for (const int i : expected)
            times << Record(i).Time;
        // A page is counted back from its bound, but its entries run from the oldest to the
        // newest.
        const SwitchHistory::Page page = history.Older(count, before);
        QCOMPARE(Times(page.Records), times);
        QCOMPARE(page.More, more);
    }
};

QTEST_GUILESS_MAIN(TestSwitchHistory)
#include "tst_switchhistory.moc"
