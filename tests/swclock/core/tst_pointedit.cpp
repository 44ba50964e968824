// The switch points in words: the time grammar both ways, and the changes
// of the table that the points verb and the web API make.

#include "SwTestHelpers.h"
#include "swclock/core/PointEdit.h"

#include <QTest>

// Both types travel through the QVariant columns of the data rows, so they need a metatype before
// QTest::newRow can store them and QFETCH can read them back.
Q_DECLARE_METATYPE(PointTime)
Q_DECLARE_METATYPE(SwitchTable)

namespace {

// One non-empty entry for Table() below. Both numbers count from 1 like the command words, so a
// row in changes_data() can be read against its words without converting.
struct Placed {
    int channel; // 1-based, as the words count
    int index;
    SwitchPoint point;
};

// Gives every channel the same number of empty points, then overwrites the listed ones: { 1, 2, B
// } lands in Channels[0][1]. Nothing checks the numbers, so count must be at least the largest
// index used, and channels must stay within 1 to 8.
SwitchTable Table(int count, std::initializer_list<Placed> points)
{
    SwitchTable table;
    for (auto &channel : table.Channels)
        channel.assign(static_cast<std::size_t>(count), SwitchPoint {});
    for (const Placed &placed : points)
        table.Channels[static_cast<std::size_t>(placed.channel - 1)]
                      [static_cast<std::size_t>(placed.index - 1)]
            = placed.point;
    return table;
}

// Monday 08:00:00 to Monday 17:00:00, as "--on 'mon 08:00' --off 'mon 17:00'" gives it.
const SwitchPoint Workday = Point({ 0, 2, 8, 0, 0, 0, 2, 17, 0, 0 });
// The fields are month, weekday, hour, minute and second of the on, then the same five of the off.
// A month or weekday of 0 leaves it open, and weekdays run from 1 for Sunday to 7 for Saturday. So
// A is on daily from 06:00 to 07:00, and C from Saturday 09:00 to Sunday 09:00.
const SwitchPoint A = Point({ 0, 0, 6, 0, 0, 0, 0, 7, 0, 0 });
// Hour 24 stands for every hour: in January this is on from a quarter past to a quarter to, hour
// after hour.
const SwitchPoint B = Point({ 1, 0, 24, 15, 0, 1, 0, 24, 45, 0 });
const SwitchPoint C = Point({ 0, 7, 9, 0, 0, 0, 1, 9, 0, 0 });

// One time comes without seconds and one with them; both must read as the times in Workday.
const QStringList AddWorkday { "add", "1", "--on", "mon 08:00", "--off", "mon 17:00:00" };

} // namespace

class TestPointEdit : public QObject {
    Q_OBJECT

private slots:
    void readsAndPrintsTimes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<PointTime>("time");
        QTest::addColumn<QString>("printed");
        QTest::newRow("time alone") << "08:00:00" << PointTime { 0, 0, 8, 0, 0 } << "08:00:00";
        QTest::newRow("a day") << "mon 08:00:00" << PointTime { 0, 2, 8, 0, 0 } << "mon 08:00:00";
        QTest::newRow("sunday is 1") << "sun 23:59:59" << PointTime { 0, 1, 23, 59, 59 } << "sun 23:59:59";
        QTest::newRow("a month alone") << "jan 08:00:00" << PointTime { 1, 0, 8, 0, 0 } << "jan 08:00:00";
        QTest::newRow("all three, every hour")
            << "dec sat *:30:15" << PointTime { 12, 7, 24, 30, 15 } << "dec sat *:30:15";
        // The hour may have one digit and the seconds may be left out. Printing pads to two
        // digits, adds the seconds and drops the stars, so the printed text differs from the one
        // read.
        QTest::newRow("wildcards written out") << "* * 7:05" << PointTime { 0, 0, 7, 5, 0 } << "07:05:00";
        QTest::newRow("every day of a month")
            << "jan * 08:00:00" << PointTime { 1, 0, 8, 0, 0 } << "jan 08:00:00";
        QTest::newRow("a day of every month")
            << "* mon 08:00:00" << PointTime { 0, 2, 8, 0, 0 } << "mon 08:00:00";
        QTest::newRow("one star") << "* 12:00:00" << PointTime { 0, 0, 12, 0, 0 } << "12:00:00";
        QTest::newRow("capitals and blanks")
            << " JUL \t Mon  8:00:00 " << PointTime { 7, 2, 8, 0, 0 } << "jul mon 08:00:00";
        // Midnight with no month and no day equals a default PointTime. A point with both times
        // like this cannot be told from an empty one, which is what the last row of
        // refusals_data() is about.
        QTest::newRow("midnight of every day") << "00:00:00" << PointTime {} << "00:00:00";
        // An empty printed text marks a row that has to be refused; readsAndPrintsTimes() takes
        // its expectation from that and leaves the time column unused.
        const QString refused;
        // A star may replace the month, the day or the hour, but not the minutes. The order is
        // fixed as well, so "mon jan" fails although both words are known.
        for (const char *text :
            { "", "24:00:00", "08:60:00", "08:00:60", "8", "08:00:00:00", "mon jan 08:00:00",
                "monday 08:00:00", "jan feb 08:00:00", "mon tue 08:00:00", "* * * 08:00:00", "08:0a:00",
                "-1:00:00", "08:00:00 mon", "123:00:00", "08:*:00", "13 08:00:00", "08:00:+1" })
            QTest::newRow(qPrintable(QStringLiteral("refused '%1'").arg(QLatin1String(text))))
                << QString::fromLatin1(text) << PointTime {} << refused;
    }

    // A printed time reads back as the same time.
    void readsAndPrintsTimes()
    {
        QFETCH(QString, text);
        QFETCH(PointTime, time);
        QFETCH(QString, printed);
        const auto read = ParsePointTime(text);
        QCOMPARE(read.has_value(), !printed.isEmpty());
        if (!read)
            return;
        QCOMPARE(*read, time);
        QCOMPARE(FormatPointTime(time), printed);
        QCOMPARE(ParsePointTime(printed), std::optional(time));
    }

    void changes_data()
    {
        QTest::addColumn<SwitchTable>("before");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<SwitchTable>("after");

        QTest::newRow("add into a fresh table")
            << FreshTable() << AddWorkday << Table(1, { { 1, 1, Workday } });
        // Whether an index is empty is judged per channel: index 2 is free in channel 1 though
        // channel 2 uses it. B stays at index 3, since adding does not move other points.
        QTest::newRow("add takes the channel's first empty index")
            << Table(3, { { 1, 1, A }, { 1, 3, B }, { 2, 2, C } }) << AddWorkday
            << Table(3, { { 1, 1, A }, { 1, 2, Workday }, { 1, 3, B }, { 2, 2, C } });
        // Channels share one length, so a third index for channel 1 gives the other seven an empty
        // third point too.
        QTest::newRow("add to a full channel adds an index to all")
            << Table(2, { { 1, 1, A }, { 1, 2, B }, { 3, 1, C } }) << AddWorkday
            << Table(3, { { 1, 1, A }, { 1, 2, B }, { 1, 3, Workday }, { 3, 1, C } });
        // An option may be joined to its time by an equals sign, and the off may come before the
        // on.
        QTest::newRow("set replaces a point")
            << Table(2, { { 1, 1, A }, { 1, 2, B } })
            << QStringList { "set", "1", "2", "--off=mon 17:00:00", "--on=mon 08:00:00" }
            << Table(2, { { 1, 1, A }, { 1, 2, Workday } });
        QTest::newRow("set fills an empty point of another channel")
            << Table(2, { { 1, 1, A } })
            << QStringList { "set", "8", "2", "--on", "mon 08:00:00", "--off", "mon 17:00:00" }
            << Table(2, { { 1, 1, A }, { 8, 2, Workday } });
        // Index 1 still holds C in channel 2. Removing it would drop that point and renumber B, so
        // only channel 1's entry is emptied.
        QTest::newRow("clear keeps an index another channel uses")
            << Table(2, { { 1, 1, A }, { 2, 1, C }, { 1, 2, B } }) << QStringList { "clear", "1", "1" }
            << Table(2, { { 2, 1, C }, { 1, 2, B } });
        // After the clear, index 2 is empty in all channels, so it is removed and C moves from 3
        // to 2.
        QTest::newRow("clear drops an index left empty")
            << Table(3, { { 1, 1, A }, { 1, 2, B }, { 1, 3, C } }) << QStringList { "clear", "1", "2" }
            << Table(2, { { 1, 1, A }, { 1, 2, C } });
        // A table does not shrink below one index per channel, even when its last point goes.
        QTest::newRow("clear keeps the only index")
            << Table(1, { { 4, 1, A } }) << QStringList { "clear", "4", "1" } << FreshTable();
    }

    void changes()
    {
        QFETCH(SwitchTable, before);
        QFETCH(QStringList, words);
        QFETCH(SwitchTable, after);
        // Problem reports words that make no valid change, Refusal a valid change that the table
        // has no room for. Both have to be empty before the resulting table is worth comparing.
        const PointChange change = ChangePoints(words, before);
        QCOMPARE(change.Problem, QString());
        QCOMPARE(change.Refusal, QString());
        QVERIFY(change.Table == after);
    }

    void refusals_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("problem");
        const QStringList times { "--on", "mon 08:00:00", "--off", "mon 17:00:00" };
        QTest::newRow("nothing") << QStringList {} << "no change given: add, set or clear";
        QTest::newRow("unknown change") << QStringList { "move", "1", "1" } << "unknown change 'move'";
        QTest::newRow("channel 0") << QStringList { "add", "0" } + times << "'0' is no channel 1 to 8";
        QTest::newRow("channel 9") << QStringList { "clear", "9", "1" } << "'9' is no channel 1 to 8";
        QTest::newRow("point 0") << QStringList { "clear", "1", "0" } << "'0' is no point 1 to 255";
        QTest::newRow("point not a number")
            << QStringList { "clear", "1", "x" } << "'x' is no point 1 to 255";
        QTest::newRow("point with a sign")
            << QStringList { "clear", "1", "+1" } << "'+1' is no point 1 to 255";
        QTest::newRow("point 256") << QStringList { "clear", "1", "256" } << "'256' is no point 1 to 255";
        QTest::newRow("point beyond the table")
            << QStringList { "set", "1", "3" } + times << "there is no point 3: the table has 2 per channel";
        QTest::newRow("set without a point")
            << QStringList { "set", "1" } + times << "'set' takes a channel and a point: CH N";
        QTest::newRow("add without a channel")
            << times + QStringList { "add" } << "'add' takes a channel: add CH --on WHEN --off WHEN";
        QTest::newRow("clear with a word too many")
            << QStringList { "clear", "1", "2", "3" } << "'3' is a word too many";
        QTest::newRow("no --off") << QStringList { "add", "1", "--on", "08:00:00" }
                                  << "'add' needs --off [MONTH] [DAY] HH:MM:SS";
        QTest::newRow("wrong time") << QStringList { "add", "1", "--on", "mon 25:00", "--off", "08:00" }
                                    << "--on 'mon 25:00' is no time [MONTH] [DAY] HH:MM:SS";
        // Only the word right after --on is taken as its time, so "mon" is used up there and the
        // clock time is left over as a stray word.
        QTest::newRow("time in separate words") << QStringList { "add", "1", "--on", "mon", "08:00:00",
            "--off", "09:00:00" } << "'08:00:00' is a word too many; a time of several words goes in quotes";
        QTest::newRow("repeated --on") << QStringList { "add", "1", "--on", "08:00", "--on", "09:00", "--off",
            "10:00" } << "--on given more than once";
        QTest::newRow("option of extras")
            << QStringList { "add", "1", "--days", "mon" } + times << "unknown option '--days'";
        QTest::newRow("option without its time") << QStringList { "add", "1", "--off", "08:00", "--on" }
                                                 << "--on needs a time [MONTH] [DAY] HH:MM:SS";
        QTest::newRow("times with clear")
            << QStringList { "clear", "1", "1" } + times << "--off does not go with 'clear'";
        QTest::newRow("the empty point")
            << QStringList { "add", "1", "--on", "* * 00:00:00", "--off", "00:00" }
            << "on and off at 00:00:00 on every day is the empty point, which switches nothing; 'clear' "
               "empties a point";
    }

    // A wrong word changes nothing and says what is wrong.
    void refusals()
    {
        QFETCH(QStringList, words);
        QFETCH(QString, problem);
        // Two indices per channel is what the row "point beyond the table" counts on, both for
        // point 3 being out of reach and for the 2 in its message.
        const PointChange change = ChangePoints(words, Table(2, { { 1, 1, A } }));
        QCOMPARE(change.Problem, problem);
    }

    // A full table refuses a point with nowhere to go, but still takes one
    // where the channel has room.
    void aFullTableTakesNoNewIndex()
    {
        // Each channel already has the largest length, but only channel 1 is filled with points,
        // so the two calls below differ in nothing but the channel.
        SwitchTable full = Table(MaxPointCount, {});
        for (auto &point : full.Channels[0])
            point = A;
        const PointChange refused = ChangePoints(AddWorkday, full);
        QCOMPARE(refused.Problem, QString());
        QCOMPARE(
            refused.Refusal, QStringLiteral("channel 1 has no empty point, and a table holds at most 255"));
        // Channel 2 is empty throughout, so the point goes to its first index and the length stays
        // at the maximum.
        const PointChange taken
            = ChangePoints({ "add", "2", "--on", "mon 08:00:00", "--off", "mon 17:00:00" }, full);
        QCOMPARE(taken.Refusal, QString());
        QCOMPARE(taken.Table.PointCount(), MaxPointCount);
        QCOMPARE(taken.Table.Channels[1][0], Workday);
    }

    // Each non-empty point once, channel by channel, with the window's
    // indices counted from 1; values only a file can hold still print.
    void listsTheTable()
    {
        // The points are given out of order to show that the listing goes by channel and index.
        // Weekday 9 has no name and prints as its number.
        const SwitchTable table
            = Table(3, { { 2, 3, Workday }, { 1, 2, B }, { 2, 1, Point({ 0, 9, 8, 0, 0, 0, 0, 9, 0, 0 }) } });
        QCOMPARE(ShowPoints(table),
            QStringLiteral("channel 1 point 2: on jan *:15:00 off jan *:45:00\n"
                           "channel 2 point 1: on 9 08:00:00 off 09:00:00\n"
                           "channel 2 point 3: on mon 08:00:00 off mon 17:00:00\n"));
        QCOMPARE(ShowPoints(FreshTable()), QStringLiteral("no points\n"));
    }
};

QTEST_GUILESS_MAIN(TestPointEdit)
#include "tst_pointedit.moc"
