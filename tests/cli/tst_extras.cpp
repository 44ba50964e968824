// zrl8 extras through the built program: a session of changes on one file,
// and the command lines it refuses.

#include "ProgramRun.h"
#include "SwTestHelpers.h"
#include "swclock/core/ExtrasJson.h"
#include "swclock/core/SunTimes.h"
#include "swclock/core/SwClockFile.h"

#include <QDate>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>
#include <QTimeZone>

namespace {
using Run = ProgramRun;

// Hands back the run whatever its exit code, so a test can look at code, out and err itself. The
// refusals go through here, as do steps whose code is compared on the spot.
Run Zrl8(const QString &dir, const QStringList &args)
{
    return RunVerb(dir, QStringLiteral("extras"), args);
}

Run Zrl8Ok(const QString &dir, const QStringList &args)
{
    return RunVerbOk(dir, QStringLiteral("extras"), args);
}

// The listing the four changes of the users' guide must lead to. It is compared as a whole, so the
// order (location, sun, holiday, random), the clock time written out with seconds and the last
// line break all count.
const QString Berlin = QStringLiteral("location 52.52 13.405\n"
                                      "sun 1: channel 1 on sunset-15m off 23:00:00 mon-fri\n"
                                      "holiday 1: 2026-12-24 to 2027-01-06 channel 2 off\n"
                                      "random: channel 3 by up to 10 min\n");
} // namespace

// Each test works in a QTemporaryDir of its own, so the tests share no files and may run alone or
// in any order. A slot ending in _data feeds its rows to the slot of the same name without that
// ending.
class TestExtras : public QObject {
    Q_OBJECT

private slots:
    // The example of the users' guide, step by step, each change saved and shown;
    // then what the file holds is what the program reads back.
    void berlinExample()
    {
        QTemporaryDir dir;
        // A folder without a file counts as one without extras: the listing says so instead of
        // failing.
        QCOMPARE(Zrl8Ok(dir.path(), {}).out, QStringLiteral("no extras\n"));
        // The location has to come before the sun point, which is refused while the file has none.
        QCOMPARE(Zrl8Ok(dir.path(), { "location", "52.52", "13.405" }).code, 0);
        QCOMPARE(
            Zrl8Ok(dir.path(), { "sun", "1", "--on", "sunset-15m", "--off", "23:00:00", "--days", "mon-fri" })
                .code,
            0);
        QCOMPARE(Zrl8Ok(dir.path(), { "holiday", "2026-12-24", "2027-01-06", "2" }).code, 0);
        // The run is kept because two things are checked on it: a change reports success and also
        // prints the whole listing, not just the line it added.
        const Run last = Zrl8Ok(dir.path(), { "random", "3", "10" });
        QCOMPARE(last.code, 0);
        QCOMPARE(last.out, Berlin);
        QCOMPARE(Zrl8Ok(dir.path(), {}).out, Berlin);

        // Read with the decoder instead of the program, to see what the listing leaves out, such
        // as the seed. The extras file is named after the schedule with ".json" added: Switch.tim
        // gives Switch.tim.json.
        const auto extras = DecodeClockExtras(ReadFile(dir.filePath("Switch.tim.json")), nullptr);
        QVERIFY(extras);
        QVERIFY(extras->Seed != 0);
        QCOMPARE(extras->Sun.size(), 1u);
        // One bit for each weekday: 0x3e is binary 0111110, so bits 1 to 5 are set for Monday to
        // Friday, and bits 0 and 6, the weekend, are clear.
        QCOMPARE(extras->Sun[0].Weekdays, std::uint8_t { 0x3e });
        // A random shift of its own: another file gets another seed.
        QTemporaryDir other;
        // The arguments and the file name are the same as in the first folder, so the seed cannot
        // come from these alone.
        QCOMPARE(Zrl8(other.path(), { "random", "3", "10" }).code, 0);
        const auto otherExtras = DecodeClockExtras(ReadFile(other.filePath("Switch.tim.json")), nullptr);
        QVERIFY(otherExtras && otherExtras->Seed != extras->Seed);

        // Removing by the numbers shown, and the location only once nothing needs it.
        const Run refused = Zrl8(dir.path(), { "remove", "location" });
        // Sun 1 is still in the file and is reckoned from the location, so the location has to
        // stay for now.
        QCOMPARE(refused.code, 1);
        QVERIFY2(refused.err.contains("remove them first"), qPrintable(refused.err));
        // The order matters: once the sun point is gone, the same "remove location" that was just
        // refused goes through.
        QCOMPARE(Zrl8Ok(dir.path(), { "remove", "sun", "1" }).code, 0);
        QCOMPARE(Zrl8Ok(dir.path(), { "remove", "location" }).code, 0);
        QCOMPARE(Zrl8Ok(dir.path(), { "remove", "holiday", "1" }).out,
            QStringLiteral("random: channel 3 by up to 10 min\n"));
        // Zero minutes takes the shift of channel 3 away instead of keeping one of length 0, and
        // with it goes the last of the extras.
        QCOMPARE(Zrl8Ok(dir.path(), { "random", "3", "0" }).out, QStringLiteral("no extras\n"));
    }

    // FILE comes first and names the schedule, not the extras file; a
    // negative longitude is a number, not an option.
    void namedFileAndWestOfGreenwich()
    {
        QTemporaryDir dir;
        // The failure has to come from saving, not from reading the arguments: the message names
        // the extras file derived from FILE, which shows that "sub/Garden.tim" was taken as the
        // schedule and the rest as the change.
        const Run run = Zrl8(dir.path(), { "sub/Garden.tim", "location", "40.7128", "-74.006" });
        QCOMPARE(run.code, 1); // no folder "sub" to save in
        QVERIFY2(run.err.contains("sub/Garden.tim.json"), qPrintable(run.err));
        QCOMPARE(Zrl8(dir.path(), { "Garden.tim", "location", "40.7128", "-74.006" }).out,
            QStringLiteral("location 40.7128 -74.006\n"));
        // Both spellings of an option in one command, "--on=dusk" and "--off dawn+30m". FILE is
        // given again, as without it the change would go to Switch.tim, which has no location.
        const Run sun = Zrl8(dir.path(), { "Garden.tim", "sun", "8", "--on=dusk", "--off", "dawn+30m" });
        QCOMPARE(sun.code, 0);
        QVERIFY2(sun.out.contains("sun 1: channel 8 on dusk off dawn+30m\n"), qPrintable(sun.out));
        QVERIFY(QFile::exists(dir.filePath("Garden.tim.json")));
        QVERIFY(!QFile::exists(dir.filePath("Switch.tim.json")));
        // Sun points alone are a schedule: its empty table is made beside them
        // on the first change, and the preview verbs run on it.
        QCOMPARE(ReadFile(dir.filePath("Garden.tim")), EncodeSwitchTim(FreshTable()));
        QVERIFY(!QFile::exists(dir.filePath("Switch.tim")));
        // With an empty table, whatever "next" prints can only come from the sun point. The first
        // switching after that noon has to be dusk turning channel 8 on; the check takes just the
        // end of the line and leaves the time of dusk open.
        const Run next
            = RunProgram(dir.path(), { "next", "-n", "1", "--from", "2026-06-21 12:00:00", "Garden.tim" });
        QCOMPARE(next.code, 0);
        QVERIFY2(next.out.endsWith(" 8 on\n"), qPrintable(next.out));
    }

    // Limits are shown after their end as they were given, and saved in the file.
    void limitedSunPoint()
    {
        QTemporaryDir dir;
        QCOMPARE(Zrl8(dir.path(), { "location", "69.65", "18.96" }).code, 0);
        // The latest limit of "off" is given before the earliest, yet the listing puts "not
        // before" first: the options count by name, not by their place on the command line. Times
        // without seconds, such as 17:00, are shown as 17:00:00.
        const Run run = Zrl8(dir.path(),
            { "sun", "2", "--on", "sunset", "--on-earliest", "17:00", "--off", "sunrise+10m", "--off-latest",
                "07:30:00", "--off-earliest=05:00:00" });
        QCOMPARE(run.code, 0);
        QCOMPARE(run.out,
            QStringLiteral("location 69.65 18.96\n"
                           "sun 1: channel 2 on sunset not before 17:00:00 off sunrise+10m not before "
                           "05:00:00 not after 07:30:00\n"));
        const auto extras = DecodeClockExtras(ReadFile(dir.filePath("Switch.tim.json")), nullptr);
        QVERIFY(extras && extras->Sun.size() == 1);
        // Limits are kept in seconds after midnight, earliest first: 17:00 is 17 * 3600 = 61200.
        // The empty second value means there is no latest time.
        QCOMPARE(extras->Sun[0].OnLimit, (SunLimit { 17 * 3600, {} }));
        // 05:00 is 18000 and 07:30 is 25200 + 1800 = 27000, so "off" may move between these two
        // only.
        QCOMPARE(extras->Sun[0].OffLimit, (SunLimit { 5 * 3600, 7 * 3600 + 1800 }));
    }

    // A list of channels makes a point for each; a random shift goes by its channel.
    void channelListsAndRemovingRandom()
    {
        QTemporaryDir dir;
        QCOMPARE(Zrl8(dir.path(), { "location", "52.52", "13.405" }).code, 0);
        // The number after "sun" is the place in the list, not the channel: channel 3 becomes sun
        // 2. "remove sun" goes by that number.
        QCOMPARE(Zrl8(dir.path(), { "sun", "1,3", "--on", "dusk", "--off", "23:00" }).out,
            QStringLiteral("location 52.52 13.405\n"
                           "sun 1: channel 1 on dusk off 23:00:00\n"
                           "sun 2: channel 3 on dusk off 23:00:00\n"));
        QCOMPARE(Zrl8(dir.path(), { "random", "4", "5" }).code, 0);
        QCOMPARE(Zrl8(dir.path(), { "random", "6", "7" }).code, 0);
        // Only two shifts are there, so the 4 cannot be a place in the list; it has to be taken as
        // the channel, and the shift of channel 6 stays.
        QCOMPARE(Zrl8(dir.path(), { "remove", "random", "4" }).out,
            QStringLiteral("location 52.52 13.405\n"
                           "sun 1: channel 1 on dusk off 23:00:00\n"
                           "sun 2: channel 3 on dusk off 23:00:00\n"
                           "random: channel 6 by up to 7 min\n"));
    }

    // The day's events at the file's location, in the order of the day, in
    // the local time of the zone: "none" for those that do not happen.
    void sunEvents_data()
    {
        QTest::addColumn<QString>("file"); // the schedule's name; empty: the default
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        // The zone's name is used twice, as TZ for the program and as a QTimeZone for the expected
        // times, so both have to know it.
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDate>("date");
        QTest::newRow("Berlin, at the equinox")
            << QString() << 52.52 << 13.405 << QByteArray("Europe/Berlin") << QDate(2026, 3, 20);
        QTest::newRow("New York, in summer time, named file")
            << "garden/Garden.tim" << 40.7128 << -74.006 << QByteArray("America/New_York")
            << QDate(2026, 6, 21);
        // At this latitude the sun stands about 69.65 + 23.44 - 90 = 3.1 degrees above the horizon
        // even at its lowest, so it neither sets nor reaches a twilight.
        QTest::newRow("Tromso, midnight sun")
            << QString() << 69.65 << 18.96 << QByteArray("Europe/Oslo") << QDate(2026, 6, 21);
        // At noon the sun is still about 90 - 69.65 - 23.44 = -3.1 degrees high. Sunrise and
        // sunset are missing, but the twilights, which lie deeper below the horizon, do take
        // place.
        QTest::newRow("Tromso, polar night")
            << QString() << 69.65 << 18.96 << QByteArray("Europe/Oslo") << QDate(2026, 12, 21);
    }

    // The expected times come from SunEventSeconds, called in the test itself. What is checked is
    // therefore the way from the saved location, the date and the zone to the printed page, not
    // the astronomy behind it.
    void sunEvents()
    {
        QFETCH(QString, file);
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(QByteArray, zone);
        QFETCH(QDate, date);
        QTemporaryDir dir;
        // The program does not make a missing folder when it saves, so the one for the named file
        // has to be there first.
        QVERIFY(QDir(dir.path()).mkpath("garden"));
        // An unnamed file must add no argument at all; an empty string would still be passed on as
        // one.
        const QStringList named = file.isEmpty() ? QStringList() : QStringList { file };
        // QString::number keeps six significant digits by default. The rows fit in that (40.7128
        // has just six); a finer coordinate would be rounded on its way to the program but not in
        // the expected times below.
        QCOMPARE(
            Zrl8(dir.path(),
                named + QStringList { "location", QString::number(latitude), QString::number(longitude) })
                .code,
            0);
        // TZ is handed to the program alone, so the result does not depend on the zone of the
        // machine that runs the test.
        const Run run = RunProgram(dir.path(),
            QStringList { "sun" } + named + QStringList { "--date", date.toString(Qt::ISODate) },
            { { QStringLiteral("TZ"), QString::fromLatin1(zone) } });
        QCOMPARE(run.code, 0);
        ClockTime day;
        day.Year = static_cast<std::uint16_t>(date.year());
        day.Month = static_cast<std::uint16_t>(date.month());
        day.Day = static_cast<std::uint16_t>(date.day());
        const SunDayEvents events = SunEventSeconds({ latitude, longitude }, day, QTimeZone(zone));
        // The order of the printed lines is written out here, and each event is looked up by its
        // own enum value, so the lines need not follow the order of the enum.
        const struct {
            const char *name;
            SunEvent event;
        } order[] = { { "astronomical-dawn", SunEvent::AstronomicalDawn },
            { "nautical-dawn", SunEvent::NauticalDawn }, { "dawn", SunEvent::Dawn },
            { "sunrise", SunEvent::Sunrise }, { "sunset", SunEvent::Sunset }, { "dusk", SunEvent::Dusk },
            { "nautical-dusk", SunEvent::NauticalDusk },
            { "astronomical-dusk", SunEvent::AstronomicalDusk } };
        QString expected;
        for (const auto &e : order) {
            const auto at = events[static_cast<std::size_t>(e.event)];
            // The width -18 pads the name on the right: "astronomical-dawn" has 17 letters and
            // gets one blank, "dawn" gets 14. The time is counted from midnight, so 22530 seconds
            // give 06:15:30.
            expected += QStringLiteral("%1%2\n")
                            .arg(QLatin1String(e.name), -18)
                            .arg(at ? QTime(0, 0).addSecs(*at).toString(QStringLiteral("HH:mm:ss"))
                                    : QStringLiteral("none"));
        }
        QCOMPARE(run.out, expected);
        // What a reader of the page sees: the midnight sun has no event at all.
        if (date.month() == 6 && latitude > 66)
            QCOMPARE(run.out.count(QLatin1String("none")), 8);
    }

    void sunRefusals_data()
    {
        // Here "file" is the content of Switch.tim.json, not a name as in sunEvents_data; empty
        // means that no file is written.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("no location") << QByteArray("{ \"version\": 1 }") << QStringList {} << 1
                                     << "zrl8 sun: Switch.tim.json has no location; set it with";
        QTest::newRow("no extras file")
            << QByteArray() << QStringList {} << 1 << "zrl8 sun: Switch.tim.json has no location";
        // An unknown field is an error and is not skipped, so a misspelt "sun" cannot quietly lose
        // its points.
        QTest::newRow("broken file") << QByteArray("{ \"version\": 1, \"sunn\": [] }") << QStringList {} << 1
                                     << "zrl8 sun: Switch.tim.json: unknown field \"sunn\"";
        // 2026 is no leap year. The file has no location either, which would give code 1; code 2
        // shows that the date is judged first.
        QTest::newRow("date that does not exist")
            << QByteArray("{ \"version\": 1 }") << QStringList { "--date", "2026-02-29" } << 2
            << "zrl8 sun: --date takes YYYY-MM-DD, not '2026-02-29'";
        QTest::newRow("two files") << QByteArray() << QStringList { "a.tim", "b.tim" } << 2
                                   << "zrl8 sun: one FILE only";
    }

    void sunRefusals()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        QTemporaryDir dir;
        if (!file.isEmpty())
            QVERIFY(WriteFile(dir.filePath("Switch.tim.json"), file));
        const Run run = RunProgram(dir.path(), QStringList { "sun" } + args);
        QCOMPARE(run.code, code);
        QVERIFY2(run.err.startsWith(message), qPrintable(run.err));
        QCOMPARE(run.out, QString());
    }

    // Code 2 stands for a command line that is refused with the usage text, code 1 for a refusal
    // without it, such as a broken file or a missing location.
    void refusals_data()
    {
        QTest::addColumn<QByteArray>("file"); // the extras file before; empty: none
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        // A valid file with a location, so that the rows using it fail for the reason they name
        // and not for want of a location.
        const QByteArray located
            = "{ \"version\": 1, \"location\": { \"latitude\": 52.5, \"longitude\": 13.4 } }";
        QTest::newRow("sun without a location")
            << QByteArray() << QStringList { "sun", "1", "--on", "dusk", "--off", "23:00" } << 1
            << "zrl8 extras: sun points need a location; set it first with "
               "'zrl8 extras location LAT LON'";
        QTest::newRow("misspelt event")
            << located << QStringList { "sun", "1", "--on", "sunsett", "--off", "23:00" } << 2
            << "zrl8 extras: --on 'sunsett' is no time";
        QTest::newRow("no --off") << located << QStringList { "sun", "1", "--on", "dusk" } << 2
                                  << "zrl8 extras: 'sun' needs --off EVENT|HH:MM:SS";
        QTest::newRow("repeated option")
            << located << QStringList { "sun", "1", "--on", "dusk", "--on", "dawn", "--off", "23:00" } << 2
            << "zrl8 extras: --on given more than once";
        // A limit only makes sense for a time that moves through the year, so it is refused beside
        // a fixed 23:00, even though 23:30 would never come into play.
        QTest::newRow("limit on a clock time")
            << located
            << QStringList { "sun", "1", "--on", "dusk", "--off", "23:00", "--off-latest", "23:30" } << 2
            << "zrl8 extras: a limit on \"off\" goes with a sun event, not the clock time 23:00:00";
        // Both limits are fine on their own, but no time is both after 18:00 and before 17:00.
        QTest::newRow("earliest after latest")
            << located
            << QStringList { "sun", "1", "--on", "dusk", "--on-earliest", "18:00", "--on-latest", "17:00",
                   "--off", "23:00" }
            << 2 << "zrl8 extras: \"on\" may not be earliest at 18:00:00 and latest at 17:00:00";
        QTest::newRow("limit that is no clock time")
            << located
            << QStringList { "sun", "1", "--on", "dusk", "--on-earliest", "sunset", "--off", "23:00" } << 2
            << "zrl8 extras: --on-earliest 'sunset' is no clock time HH:MM:SS";
        // One wrong channel refuses the whole list; no point is made for channel 1 either.
        QTest::newRow("channel 9 in a list")
            << located << QStringList { "sun", "1,9", "--on", "dusk", "--off", "23:00" } << 2
            << "zrl8 extras: '1,9' are no channels 1 to 8 such as 2 or 2,3";
        QTest::newRow("remove a random shift that is none")
            << QByteArray("{ \"version\": 1, \"random\": { \"3\": 10 }, \"seed\": \"01\" }")
            << QStringList { "remove", "random", "4" } << 2 << "zrl8 extras: channel 4 has no random shift";
        QTest::newRow("channel 9") << QByteArray() << QStringList { "random", "9", "5" } << 2
                                   << "zrl8 extras: '9' is no channel 1 to 8";
        // One past the end of the range. The lower end, 0, is allowed because it removes a shift.
        QTest::newRow("random beyond 30") << QByteArray() << QStringList { "random", "1", "31" } << 2
                                          << "zrl8 extras: '31' is no number of minutes from 0 to 30";
        QTest::newRow("latitude beyond the pole")
            << QByteArray() << QStringList { "location", "91", "0" } << 2
            << "zrl8 extras: latitude '91' is no number from -90 to 90";
        QTest::newRow("date that does not exist")
            << QByteArray() << QStringList { "holiday", "2026-02-29", "2026-03-01", "1" } << 2
            << "zrl8 extras: '2026-02-29' is no date YYYY-MM-DD";
        QTest::newRow("period backwards")
            << QByteArray() << QStringList { "holiday", "2027-01-06", "2026-12-24", "1" } << 2
            << "zrl8 extras: the period ends before it starts";
        QTest::newRow("option of another change")
            << QByteArray() << QStringList { "random", "1", "5", "--yearly" } << 2
            << "zrl8 extras: --yearly does not go with 'random'";
        QTest::newRow("no such sun point")
            << located << QStringList { "remove", "sun", "1" } << 2 << "zrl8 extras: there is no sun 1";
        QTest::newRow("unknown change")
            << QByteArray() << QStringList { "moon", "1" } << 2 << "zrl8 extras: unknown change 'moon'";
        QTest::newRow("broken file, shown")
            << QByteArray("{ \"version\": 1, \"sunn\": [] }") << QStringList {} << 1
            << "zrl8 extras: Switch.tim.json: unknown field \"sunn\"";
        // A change has to read the file before it can save it, so a file of a newer version is
        // refused instead of being written over in the old form.
        QTest::newRow("broken file, changed")
            << QByteArray("{ \"version\": 2 }") << QStringList { "random", "1", "5" } << 1
            << "zrl8 extras: Switch.tim.json: version 2 is newer than this program reads";
    }

    // Nothing is written when a change is refused: a broken file stays for
    // its owner to mend.
    void refusals()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath("Switch.tim.json");
        if (!file.isEmpty())
            QVERIFY(WriteFile(path, file));
        const Run run = Zrl8(dir.path(), args);
        QCOMPARE(run.code, code);
        QVERIFY2(run.err.startsWith(message), qPrintable(run.err));
        // The usage text follows exactly when the code is 2; with 1 it would only hide the real
        // reason.
        QCOMPARE(run.err.contains("Usage: zrl8 extras"), code == 2);
        QCOMPARE(run.out, QString());
        // A first change that succeeds makes an empty schedule beside the extras, so a refused one
        // must not leave that behind either.
        QVERIFY(!QFile::exists(dir.filePath("Switch.tim")));
        if (file.isEmpty())
            QVERIFY(!QFile::exists(path));
        else
            QCOMPARE(ReadFile(path), file);
    }
};

QTEST_GUILESS_MAIN(TestExtras)
#include "tst_extras.moc"
