// zrl8 next and zrl8 week through the built program.

#include "SwTestHelpers.h"
#include "swclock/core/SwClockFile.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QString Program = QStringLiteral(ZRL8_RUNTIME_DIR "/zrl8");

struct Run {
    int code = -1;
    QString out;
    QString err;
};

Run Zrl8(const QString &dir, const QStringList &args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TZ", "Europe/Berlin");
    env.insert("XDG_CONFIG_HOME", dir);
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(dir);
    process.start(Program, args);
    if (!process.waitForFinished(30'000))
        return {};
    return { process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
        QString::fromUtf8(process.readAllStandardError()) };
}
} // namespace

class TestPreviewVerbs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        SwitchTable table = FreshTable();
        table.Channels[0][0] = Point({ 0, 0, 8, 0, 0, 0, 0, 17, 0, 0 });
        // Mondays 02:30 to 04:00: on the day the clock skips 02:00 to 03:00 it goes on at 03:00.
        table.Channels[2][0] = Point({ 0, 2, 2, 30, 0, 0, 2, 4, 0, 0 });
        QVERIFY(WriteFile(dir.filePath("Switch.tim"), EncodeSwitchTim(table)));
    }

    void nextLists_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("out"); // stdout, or a part of stderr when code != 0

        QTest::newRow("from a time") << QStringList { "next", "-n", "3", "--from", "2026-03-22 12:00:00" }
                                     << 0
                                     << "2026-03-22 17:00:00 1 off\n2026-03-23 02:30:00 3 on\n"
                                        "2026-03-23 04:00:00 3 off\n";
        QTest::newRow("a named file, across the change")
            << QStringList { "next", "Switch.tim", "--from", "2026-03-30 01:00:00", "-n", "2" } << 0
            << "2026-03-30 02:30:00 3 on\n2026-03-30 04:00:00 3 off\n";
        QTest::newRow("bad count") << QStringList { "next", "-n", "0" } << 2 << "-n";
        QTest::newRow("bad time") << QStringList { "next", "--from", "2026-13-01" } << 2 << "--from";
        QTest::newRow("no file") << QStringList { "next", "none.tim" } << 1 << "none.tim";
    }

    void nextLists()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, out);
        const Run run = Zrl8(dir.path(), args);
        QCOMPARE(run.code, code);
        if (code == 0)
            QCOMPARE(run.out, out);
        else
            QVERIFY2(run.err.contains(out), qPrintable(run.err));
    }

    void weekDrawsThePicture()
    {
        const Run run = Zrl8(dir.path(), { "week", "--from", "2026-03-23", "-o", "week.svg" });
        QCOMPARE(run.code, 0);
        const QString svg = QString::fromUtf8(ReadFile(dir.filePath("week.svg")));
        QVERIFY(svg.startsWith("<svg"));
        QCOMPARE(svg.count("class=\"bar\""), 7 + 1);
        QVERIFY(svg.contains("data-start=\"2026-03-23 02:30:00\" data-end=\"2026-03-23 04:00:00\""));
        QCOMPARE(Zrl8(dir.path(), { "week", "--from", "2026-03-23" }).out, svg);
    }

private:
    QTemporaryDir dir;
};

QTEST_GUILESS_MAIN(TestPreviewVerbs)
#include "tst_previewverbs.moc"
