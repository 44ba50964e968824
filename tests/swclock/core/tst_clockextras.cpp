// The extras file beside "Switch.tim": its image, its strict reading, and the
// guards of its reader.

#include "FileLimit.h"
#include "SwTestHelpers.h"
#include "swclock/core/CalendarText.h"
#include "swclock/core/ExtrasFile.h"
#include "swclock/core/ExtrasJson.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

namespace {

// Every part in use, with values that a careless reader would lose: a seed
// beyond a double's 53 bits, a negative offset in seconds, a yearly period
// across the new year, months that wrap.
ClockExtras FullExtras()
{
    ClockExtras extras;
    extras.Where = Location { 52.52, 13.405 };
    SunPoint evening;
    // Channels count from 0 in memory and from 1 in the file, so this one is written as "channel":
    // 1.
    evening.Channel = 0;
    // Offsets are in seconds: -900 is written as "sunset-15m".
    evening.On = { SunEvent::Sunset, -15 * 60 };
    evening.Off = SunTime::Clock(23 * 3600);
    // Bit 0 is Sunday and bit 6 Saturday, so 0x3e sets bits 1 to 5.
    evening.Weekdays = 0x3e; // Monday to Friday
    // Earliest and latest are seconds since midnight: 61200 is 17:00:00 and 73800 is 20:30:00.
    evening.OnLimit = { 17 * 3600, 20 * 3600 + 30 * 60 };
    SunPoint morning;
    morning.Channel = 7;
    morning.On = { SunEvent::Dawn, 5400 };
    morning.Off = { SunEvent::Sunrise, -45 };
    // Bit 0 is January: 0xe07 sets bits 0 to 2 and 9 to 11, written as "1-3,10-12".
    morning.Months = 0xe07; // January to March, October to December
    // Only a latest time is set, so the file must hold "off-latest" and no "off-earliest".
    morning.OffLimit = { std::nullopt, 7 * 3600 };
    SunPoint night;
    night.Channel = 4;
    night.On = { SunEvent::Dusk, 0 };
    night.Off = SunTime::Clock(6 * 3600 + 30 * 60 + 5);
    // Bits 0 and 6. The file puts Monday first, so this comes out as "sat,sun" although Sunday is
    // the lower bit.
    night.Weekdays = 0x41; // Saturday and Sunday
    extras.Sun = { evening, morning, night };
    Holiday once;
    once.From = { 2026, 12, 24 };
    once.To = { 2027, 1, 6 };
    // A mask like the weekdays: bit 1 is the file's channel 2, and 0x06 below gives [2, 3].
    once.Channels = 0x02;
    Holiday yearly;
    // A yearly period has year 0 and is written as month and day alone. Its end may lie before its
    // start, which then means across the new year.
    yearly.From = { 0, 12, 24 };
    yearly.To = { 0, 1, 6 };
    yearly.Yearly = true;
    yearly.Channels = 0x06;
    // Counts from 1 for Sunday, whereas the weekday masks have Sunday at bit 0.
    yearly.Like = 1; // Sunday
    extras.Holidays = { once, yearly };
    // Index 2 is the file's channel "3"; the channels left at their default do not appear under
    // "random".
    extras.RandomMinutes[2] = 10;
    extras.RandomMinutes[7] = MaxRandomMinutes;
    // Doubles of this size lie 2048 apart, so a seed read as a JSON number would end in 5800
    // instead of 5679.
    extras.Seed = 0x9f3c2a0112345679ULL;
    return extras;
}

QByteArray Image(const QString &body)
{
    // The body goes in after the location, so it has to begin with a comma. The location is there
    // so that sun points fail for their own fault and not for want of a place.
    return QStringLiteral("{ \"version\": 1, \"location\": { \"latitude\": 52.5, \"longitude\": 13.4 }%1 }")
        .arg(body)
        .toUtf8();
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for its
// namesake. Tests that need files make their own temporary directory, so none depends on another.
class TestClockExtras : public QObject {
    Q_OBJECT

private slots:
    // The file a person reads and edits: the keys in the order of the
    // example, one item a line, the seed as text; and it reads back whole.
    void fullFileRoundTrips()
    {
        const ClockExtras extras = FullExtras();
        const QByteArray image = EncodeClockExtras(extras);
        // Comparing the whole text pins the spacing and the order of keys, and also what is left
        // out: the third sun point has no limits or months, the first holiday no "like" or
        // "yearly".
        QCOMPARE(image,
            QByteArray(
                "{\n"
                "  \"version\": 1,\n"
                "  \"location\": { \"latitude\": 52.52, \"longitude\": 13.405 },\n"
                "  \"sun\": [\n"
                "    { \"channel\": 1, \"on\": \"sunset-15m\", \"off\": \"23:00:00\", \"on-earliest\": "
                "\"17:00:00\", \"on-latest\": \"20:30:00\", \"days\": \"mon-fri\" },\n"
                "    { \"channel\": 8, \"on\": \"dawn+1h30m\", \"off\": \"sunrise-45s\", \"off-latest\": "
                "\"07:00:00\", \"months\": \"1-3,10-12\" },\n"
                "    { \"channel\": 5, \"on\": \"dusk\", \"off\": \"06:30:05\", \"days\": \"sat,sun\" }\n"
                "  ],\n"
                "  \"holidays\": [\n"
                "    { \"from\": \"2026-12-24\", \"to\": \"2027-01-06\", \"channels\": [2] },\n"
                "    { \"from\": \"12-24\", \"to\": \"01-06\", \"channels\": [2, 3], \"like\": \"sun\", "
                "\"yearly\": true }\n"
                "  ],\n"
                "  \"random\": { \"3\": 10, \"8\": 30 },\n"
                "  \"seed\": \"9f3c2a0112345679\"\n"
                "}\n"));
        QString why;
        const auto back = DecodeClockExtras(image, &why);
        QVERIFY2(back, qPrintable(why));
        // Equality over the whole value catches a field that was written properly but lost in
        // reading.
        QVERIFY(*back == extras);
    }

    void emptyExtrasAreJustTheVersion()
    {
        // Location, lists, random minutes and seed are all left out while they hold their
        // defaults.
        QCOMPARE(EncodeClockExtras({}), QByteArray("{\n  \"version\": 1\n}\n"));
        const auto back = DecodeClockExtras(EncodeClockExtras({}), nullptr);
        QVERIFY(back && *back == ClockExtras {});
    }

    // Hand-written forms that are not the program's own still mean the same.
    void handWrittenForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("canonical");
        QTest::newRow("minutes only") << "23:00"
                                      << "23:00:00";
        // 90 minutes are 5400 seconds, which the formatter splits into 1h30m.
        QTest::newRow("offset in minutes over an hour") << "sunset+90m"
                                                        << "sunset+1h30m";
        // An offset of zero disappears with its sign.
        QTest::newRow("zero offset") << "dawn-0s"
                                     << "dawn";
        QTest::newRow("nautical twilight") << "nautical-dusk+60m"
                                           << "nautical-dusk+1h";
        QTest::newRow("astronomical twilight") << "astronomical-dawn-0m"
                                               << "astronomical-dawn";
        // The range runs over the end of the week: Friday, Saturday, Sunday, Monday. Written from
        // Monday on, that is "mon" and the run "fri-sun".
        QTest::newRow("week across its end") << "fri-mon"
                                             << "mon,fri-sun";
        // Two neighbours stay listed one by one; the row above shows three joined into a range.
        QTest::newRow("days out of order") << "sun,mon,tue"
                                           << "mon,tue,sun";
        // November to February, sorted by number; both runs are of two months and so stay lists.
        QTest::newRow("months wrapping") << "11-2"
                                         << "1,2,11,12";
    }

    void handWrittenForms()
    {
        QFETCH(QString, text);
        QFETCH(QString, canonical);
        // The rows do not say which kind they are, so the parsers are tried in turn. This also
        // checks that they keep apart: "11-2" must be refused as a time and as weekdays before it
        // is read as months.
        if (const auto time = ParseSunTime(text))
            QCOMPARE(FormatSunTime(*time), canonical);
        else if (const auto days = ParseWeekdays(text))
            QCOMPARE(FormatWeekdays(*days), canonical);
        else if (const auto months = ParseMonths(text))
            QCOMPARE(FormatMonths(*months), canonical);
        else
            QFAIL("not read");
    }

    void badFiles_data()
    {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<QString>("message");
        // A good point stands in front of the bad one, so the message has to say "sun point 2",
        // which shows that the reader counts from 1 and goes past the first.
        const auto sun = [](const char *point) {
            return Image(QStringLiteral(
                ", \"sun\": [ { \"channel\": 1, \"on\": \"sunset\", \"off\": \"23:00\" }, %1 ]")
                             .arg(QLatin1String(point)));
        };
        const auto holiday = [](const char *period) {
            return Image(QStringLiteral(", \"holidays\": [ %1 ]").arg(QLatin1String(period)));
        };
        // The trailing space marks a prefix: the rest of the message is not compared.
        QTest::newRow("not JSON") << QByteArray("{ \"version\": 1,") << "not JSON: ";
        QTest::newRow("not an object") << QByteArray("[1]") << "not a JSON object";
        QTest::newRow("no version") << QByteArray("{}") << "no \"version\"";
        // The unknown field "moon" must not be what is reported: a newer file may well have fields
        // this reader does not know, so the version is judged first.
        QTest::newRow("newer version")
            << QByteArray("{ \"version\": 2, \"moon\": [] }") << "version 2 is newer than this program reads";
        QTest::newRow("version as text")
            << QByteArray("{ \"version\": \"1\" }") << "version \"1\" is unknown (this program reads 1)";
        QTest::newRow("version 0") << QByteArray("{ \"version\": 0 }")
                                   << "version 0 is unknown (this program reads 1)";
        QTest::newRow("unknown field") << Image(", \"sunn\": []") << "unknown field \"sunn\"";
        QTest::newRow("misspelt time") << sun("{ \"channel\": 2, \"on\": \"sunsett\", \"off\": \"23:00\" }")
                                       << "sun point 2: \"sunsett\" is no time";
        QTest::newRow("hour 24") << sun("{ \"channel\": 2, \"on\": \"24:00\", \"off\": \"23:00\" }")
                                 << "sun point 2: \"24:00\" is no time";
        // 12h1s is 43201 seconds, one more than the twelve hours allowed.
        QTest::newRow("offset beyond 12 h")
            << sun("{ \"channel\": 2, \"on\": \"sunset+12h1s\", \"off\": \"dusk\" }")
            << "sun point 2: \"sunset+12h1s\" is no time";
        QTest::newRow("limit on a clock time")
            << sun("{ \"channel\": 2, \"on\": \"dusk\", \"off\": \"23:00\", \"off-earliest\": \"22:00\" }")
            << "sun point 2: a limit on \"off\" goes with a sun event, not the clock time 23:00:00";
        // The two limits cross by a single second, 64800 against 64799.
        QTest::newRow("earliest after latest")
            << sun("{ \"channel\": 2, \"on\": \"dusk\", \"off\": \"23:00\", \"on-earliest\": \"18:00\", "
                   "\"on-latest\": \"17:59:59\" }")
            << "sun point 2: \"on\" may not be earliest at 18:00:00 and latest at 17:59:59";
        QTest::newRow("limit that is an event")
            << sun("{ \"channel\": 2, \"on\": \"dusk\", \"off\": \"23:00\", \"on-latest\": \"sunset\" }")
            << "sun point 2: \"on-latest\" \"sunset\" is no clock time HH:MM:SS";
        QTest::newRow("channel 9") << sun("{ \"channel\": 9, \"on\": \"dusk\", \"off\": \"23:00\" }")
                                   << "sun point 2: channel 9 is outside 1..8";
        // The file counts from 1, so 0 is refused and not taken for the first channel in memory.
        QTest::newRow("channel 0") << sun("{ \"channel\": 0, \"on\": \"dusk\", \"off\": \"23:00\" }")
                                   << "sun point 2: channel 0 is outside 1..8";
        // Must not be cut down to channel 1.
        QTest::newRow("fractional channel")
            << sun("{ \"channel\": 1.5, \"on\": \"dusk\", \"off\": \"23:00\" }")
            << "sun point 2: channel 1.5 is no whole number";
        QTest::newRow("no off") << sun("{ \"channel\": 2, \"on\": \"dusk\" }") << "sun point 2: no \"off\"";
        QTest::newRow("unknown field in a point")
            << sun("{ \"channel\": 2, \"on\": \"dusk\", \"off\": \"23:00\", \"day\": \"mon\" }")
            << "sun point 2: unknown field \"day\"";
        QTest::newRow("bad days") << sun(
            "{ \"channel\": 2, \"on\": \"dusk\", \"off\": \"23:00\", \"days\": \"mon-fry\" }")
                                  << "sun point 2: \"mon-fry\" are no days of the week";
        // An empty text is an error and means neither every day nor none; leaving the field out is
        // the way to set no restriction.
        QTest::newRow("no days at all")
            << sun("{ \"channel\": 2, \"on\": \"dusk\", \"off\": \"23:00\", \"days\": \"\" }")
            << "sun point 2: \"\" are no days of the week";
        QTest::newRow("month 13") << sun(
            "{ \"channel\": 2, \"on\": \"dusk\", \"off\": \"23:00\", \"months\": \"12-13\" }")
                                  << "sun point 2: \"12-13\" are no months";
        // Spelled out in full, because Image would add the location that has to be absent.
        QTest::newRow("sun points without a location") << QByteArray(
            "{ \"version\": 1, \"sun\": [ { \"channel\": 1, \"on\": \"dusk\", \"off\": \"23:00\" } ] }")
                                                       << "sun points without a \"location\"";
        QTest::newRow("latitude 91") << QByteArray(
            "{ \"version\": 1, \"location\": { \"latitude\": 91, \"longitude\": 0 } }")
                                     << "location: latitude 91 is outside -90..90";
        QTest::newRow("longitude -180.5")
            << QByteArray("{ \"version\": 1, \"location\": { \"latitude\": 0, \"longitude\": -180.5 } }")
            << "location: longitude -180.5 is outside -180..180";
        QTest::newRow("no longitude") << QByteArray("{ \"version\": 1, \"location\": { \"latitude\": 0 } }")
                                      << "location: no \"longitude\"";
        QTest::newRow("31 June") << holiday(
            "{ \"from\": \"2026-06-31\", \"to\": \"2026-07-02\", \"channels\": [1] }")
                                 << "holiday 1: \"2026-06-31\" is no date (YYYY-MM-DD)";
        // 2027 is no leap year, so the day has to be checked against the year and not just the
        // month.
        QTest::newRow("29 Feb of a common year")
            << holiday("{ \"from\": \"2027-02-29\", \"to\": \"2027-03-02\", \"channels\": [1] }")
            << "holiday 1: \"2027-02-29\" is no date (YYYY-MM-DD)";
        // With "yearly" set, a date carrying a year is refused, although the same text is good in
        // a dated period.
        QTest::newRow("year in a yearly period")
            << holiday("{ \"from\": \"2026-12-24\", \"to\": \"01-06\", \"channels\": [1], \"yearly\": true }")
            << "holiday 1: \"2026-12-24\" is no date (MM-DD, yearly)";
        // Dated periods do not wrap as yearly ones do, so an end before the start is an error.
        QTest::newRow("from after to")
            << holiday("{ \"from\": \"2027-01-06\", \"to\": \"2026-12-24\", \"channels\": [1] }")
            << "holiday 1: it ends (2026-12-24) before it starts (2027-01-06)";
        QTest::newRow("no channels") << holiday(
            "{ \"from\": \"2026-01-06\", \"to\": \"2026-12-24\", \"channels\": [] }")
                                     << "holiday 1: \"channels\" is no list of channels";
        QTest::newRow("channel twice")
            << holiday("{ \"from\": \"2026-01-06\", \"to\": \"2026-12-24\", \"channels\": [3, 3] }")
            << "holiday 1: channel 3 twice";
        // Only the short names are read, "sun" in this case.
        QTest::newRow("like a day that is none") << holiday(
            "{ \"from\": \"2026-01-06\", \"to\": \"2026-12-24\", \"channels\": [3], \"like\": \"sunday\" }")
                                                 << "holiday 1: \"sunday\" is no day of the week";
        QTest::newRow("random beyond 30")
            << Image(", \"random\": { \"2\": 31 }") << "random, channel 2: minutes 31 is outside 0..30";
        QTest::newRow("random of channel 9")
            << Image(", \"random\": { \"9\": 5 }") << "random: \"9\" is no channel 1..8";
        // 12345 would survive as a number, but larger seeds would not, so the form itself is
        // refused.
        QTest::newRow("seed as a number")
            << Image(", \"seed\": 12345") << "seed: not up to 16 hex digits in quotes";
        // 17 digits, one more than 64 bits can hold.
        QTest::newRow("seed too long")
            << Image(", \"seed\": \"9f3c2a01123456790\"") << "seed: not up to 16 hex digits in quotes";

        QString many = QStringLiteral("{ \"channel\": 1, \"on\": \"dusk\", \"off\": \"23:00\" }");
        QStringList points;
        // Running up to and including the maximum gives one point too many, 1025. Each is valid by
        // itself, so only the count can be at fault.
        for (int i = 0; i <= MaxSunPoints; ++i)
            points << many;
        QTest::newRow("too many sun points")
            << Image(QStringLiteral(", \"sun\": [ %1 ]").arg(points.join(',')))
            << "more than 1024 sun points";
        QStringList periods;
        // Again one beyond the limit, 257 valid periods.
        for (int i = 0; i <= MaxHolidays; ++i)
            periods << QStringLiteral(
                "{ \"from\": \"01-01\", \"to\": \"01-02\", \"channels\": [1], \"yearly\": true }");
        QTest::newRow("too many holidays")
            << Image(QStringLiteral(", \"holidays\": [ %1 ]").arg(periods.join(',')))
            << "more than 256 holidays";
    }

    void badFiles()
    {
        QFETCH(QByteArray, image);
        QFETCH(QString, message);
        QString why;
        QVERIFY(!DecodeClockExtras(image, &why));
        // No complete message ends in a space, so one that does is compared as a beginning only.
        if (message.endsWith(QLatin1Char(' ')))
            QVERIFY2(why.startsWith(message), qPrintable(why));
        else
            QCOMPARE(why, message);
    }

    void fileNameIsBesideTheSchedule()
    {
        // The suffix is added to the whole name and does not replace ".tim".
        QCOMPARE(ExtrasFileFor(QStringLiteral("/srv/clock/Switch.tim")),
            QStringLiteral("/srv/clock/Switch.tim.json"));
    }

    void savedFileReadsBack()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Switch.tim.json"));
        // An empty string means that the save succeeded; otherwise it holds the error.
        QCOMPARE(SaveClockExtrasFile(path, FullExtras()), QString());
        QString error;
        const auto back = ReadClockExtrasFile(path, &error);
        QVERIFY2(back, qPrintable(error));
        QVERIFY(*back == FullExtras());
        // The saved file must be the only one there, so a helper file left behind by the save
        // would fail the test.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("Switch.tim.json") });
    }

    // A save that cannot be completed names the file and keeps the old one.
    void failedSaveKeepsTheOldFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Switch.tim.json"));
        // Differs from what is saved below, so that a file replaced in whole or in part would
        // show.
        const QByteArray old = EncodeClockExtras({});
        QVERIFY(WriteFile(path, old));
        {
            // Lives only in this block, so it is gone before the old file is read back. The image
            // of FullExtras is far longer than 16 bytes.
            const FileSizeLimit limit(16);
            const QString error = SaveClockExtrasFile(path, FullExtras());
            QVERIFY2(error.startsWith(path + QStringLiteral(": ")), qPrintable(error));
        }
        QCOMPARE(ReadFile(path), old);
    }

    // No file is no extras: most clocks have none. Anything else that is not
    // a readable file of the right size is an error naming the file, and a
    // FIFO must not hold the reader up.
    void guardedReads_data()
    {
        QTest::addColumn<QString>("make");
        QTest::addColumn<QString>("reason"); // empty: read as no extras
        QTest::newRow("missing") << "missing"
                                 << "";
        QTest::newRow("a FIFO") << "fifo"
                                << ": Not a file";
        // Reading /dev/zero never reaches an end, so a reader that followed the link and read on
        // would not return.
        QTest::newRow("a link to /dev/zero") << "link to /dev/zero"
                                             << ": Not a file";
        QTest::newRow("a directory") << "directory"
                                     << ": Not a file";
        QTest::newRow("too large") << "too large"
                                   << ": larger than 256 KiB";
        QTest::newRow("largest allowed") << "largest"
                                         << "";
    }

    void guardedReads()
    {
        QFETCH(QString, make);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Switch.tim.json"));
        // Trailing white space is allowed in JSON, so a valid file can be
        // padded to any size.
        const auto padded = [](qsizetype size) {
            // The spaces follow a complete image, so the size is the only thing that can make the
            // reader refuse it. The size must not be below that of the image.
            QByteArray image = EncodeClockExtras(FullExtras());
            return image + QByteArray(size - image.size(), ' ');
        };
        // The row "missing" matches no branch, and so nothing is made at the path.
        if (make == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (make == QLatin1String("link to /dev/zero"))
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        else if (make == QLatin1String("directory"))
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Switch.tim.json")));
        else if (make == QLatin1String("too large"))
            QVERIFY(WriteFile(path, padded(ClockExtrasMaxSize + 1)));
        else if (make == QLatin1String("largest"))
            QVERIFY(WriteFile(path, padded(ClockExtrasMaxSize)));
        QString error;
        // Opening a FIFO in the ordinary way blocks until a writer comes, and none does here, so a
        // reader without its guard would hang at this call.
        const auto extras = ReadClockExtrasFile(path, &error);
        if (reason.isEmpty()) {
            QVERIFY2(extras, qPrintable(error));
            // Two rows get here: the missing file gives default extras, the padded one everything
            // that was written.
            QVERIFY(*extras == (make == QLatin1String("missing") ? ClockExtras {} : FullExtras()));
        } else {
            QVERIFY(!extras);
            // The row's reason starts with the colon, so path and reason together are the whole
            // message.
            QCOMPARE(error, path + reason);
        }
    }

    void brokenFileIsNamed()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Switch.tim.json"));
        QVERIFY(WriteFile(path, "{ \"version\": 1, \"sunn\": [] }"));
        QString error;
        QVERIFY(!ReadClockExtrasFile(path, &error));
        // The decoder's own message, as badFiles checks it, with the path put in front by the file
        // reader.
        QCOMPARE(error, path + QStringLiteral(": unknown field \"sunn\""));
    }
};

// Sets up a QCoreApplication without a GUI, so no display is needed. The moc file is included
// below because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestClockExtras)
#include "tst_clockextras.moc"
