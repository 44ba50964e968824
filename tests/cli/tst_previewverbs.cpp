// zrl8 next and zrl8 week through the built program.

#include "ProgramRun.h"
#include "SwTestHelpers.h"
#include "swclock/core/ExtrasFile.h"
#include "swclock/core/SunTimes.h"
#include "swclock/core/SwClockFile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {
using Run = ProgramRun;

Run Zrl8(const QString &dir, const QStringList &args)
{
    return RunProgram(dir, args, { { QStringLiteral("TZ"), QStringLiteral("Europe/Berlin") } });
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

    // The picture is saved as every file of the program is: through a link
    // to the file it names, and a directory in its way is named with the reason.
    void weekSavesThroughALinkAndNamesAFolder()
    {
        QTemporaryDir out;
        QVERIFY(WriteFile(out.filePath("real.svg"), "old"));
        QVERIFY(QFile::link(out.filePath("real.svg"), out.filePath("link.svg")));
        QCOMPARE(Zrl8(dir.path(), { "week", "-o", out.filePath("link.svg") }).code, 0);
        QVERIFY(QFileInfo(out.filePath("link.svg")).isSymLink());
        QVERIFY(ReadFile(out.filePath("real.svg")).startsWith("<svg"));

        const Run folder = Zrl8(dir.path(), { "week", "-o", out.path() });
        QCOMPARE(folder.code, 1);
        QCOMPARE(folder.err, QStringLiteral("zrl8 week: %1: Is a directory\n").arg(out.path()));
    }

    // The extras beside the schedule count in the look-ahead as they do in
    // the clock: in Berlin, channel 1 on at sunset - 15 min and off at 23:00 on
    // weekdays, channel 2 off over the holidays. A broken extras file is named
    // and nothing is listed or drawn.
    void extrasCountAndABrokenOneIsNamed()
    {
        QTemporaryDir extrasDir;
        SwitchTable table = FreshTable();
        table.Channels[1][0] = Point({ 0, 0, 8, 0, 0, 0, 0, 17, 0, 0 });
        QVERIFY(WriteFile(extrasDir.filePath("Switch.tim"), EncodeSwitchTim(table)));
        const Location berlin { 52.52, 13.405 };
        ClockExtras extras;
        extras.Where = berlin;
        SunPoint evening;
        evening.Channel = 0;
        evening.On = { SunEvent::Sunset, -15 * 60 };
        evening.Off = SunTime::Clock(23 * 3600);
        evening.Weekdays = 0b0111110; // Monday to Friday
        extras.Sun.push_back(evening);
        Holiday holidays;
        holidays.From = { 2026, 12, 24 };
        holidays.To = { 2027, 1, 6 };
        holidays.Channels = 0b10;
        extras.Holidays.push_back(holidays);
        const QString extrasFile = extrasDir.filePath("Switch.tim.json");
        QCOMPARE(SaveClockExtrasFile(extrasFile, extras), QString());

        const auto sunsetLess15 = [&](int month, int day) {
            ClockTime date;
            date.Year = 2026;
            date.Month = static_cast<std::uint16_t>(month);
            date.Day = static_cast<std::uint16_t>(day);
            const int second
                = *SunEventSecond(SunEvent::Sunset, berlin, date, QTimeZone("Europe/Berlin")) - 15 * 60;
            return QString::asprintf(
                "2026-%02d-%02d %02d:%02d:%02d", month, day, second / 3600, second / 60 % 60, second % 60);
        };
        Run run = Zrl8(extrasDir.path(), { "next", "-n", "4", "--from", "2026-12-21 00:00:00" });
        QCOMPARE(run.code, 0);
        QCOMPARE(run.out,
            "2026-12-21 08:00:00 2 on\n" + sunsetLess15(12, 21) + " 1 on\n2026-12-21 17:00:00 2 off\n"
                + "2026-12-21 23:00:00 1 off\n");
        // Thursday the 24th: channel 2 stays off, channel 1 goes on as on any weekday.
        run = Zrl8(extrasDir.path(), { "next", "-n", "2", "--from", "2026-12-24 00:00:00" });
        QCOMPARE(run.code, 0);
        QCOMPARE(run.out, sunsetLess15(12, 24) + " 1 on\n2026-12-24 23:00:00 1 off\n");

        QVERIFY(WriteFile(extrasFile, "{ \"version\": 1, \"sun\": "));
        for (const char *verb : { "next", "week" }) {
            run = Zrl8(extrasDir.path(), { verb });
            QCOMPARE(run.code, 1);
            QVERIFY2(
                run.err.contains(extrasFile) || run.err.contains("Switch.tim.json"), qPrintable(run.err));
            QVERIFY(run.out.isEmpty());
        }
    }

private:
    QTemporaryDir dir;
};

QTEST_GUILESS_MAIN(TestPreviewVerbs)
#include "tst_previewverbs.moc"
