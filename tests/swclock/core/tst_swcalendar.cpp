/*
 * Runs data-driven checks of the calendar arithmetic (next second, leap years, weekdays) and of
 * what a switch table makes of a single second. QTest calls each _data function first, then the
 * test function of the same name once per row it added. Switch points are put into tables and
 * handed to Schedule::SwitchSecond, of which only the resulting pattern is read;
 * Reference::SwitchSecond reports the writes in between, and both must end in the same pattern.
 * Bit c of a pattern stands for channel c, so channel 2 is 0x04. Each row builds its own table, so
 * rows share no state.
 */
#include "ReferenceClock.h"
#include "SwTestHelpers.h"
#include "swclock/core/Schedule.h"
#include "swclock/core/SwCalendar.h"

#include <QTest>
#include <vector>

// Column types of addColumn and QFETCH go through Qt's metatype system, so these declarations have
// to come before the tests that use them.
Q_DECLARE_METATYPE(ClockTime)
Q_DECLARE_METATYPE(SwitchPoint)
Q_DECLARE_METATYPE(SwitchTable)

namespace {
// Whether the on-time and the off-time of point fall on second, as Schedule
// sees them: each asked on its own, with the other time a second away.
std::pair<bool, bool> Matches(const SwitchPoint &point, const ClockTime &second)
{
    // Modulo 60 keeps the shifted second a valid one: 5 becomes 6, and 59 becomes 0. It always
    // differs from second.Second, so the side given this value cannot match.
    const auto away = static_cast<std::uint16_t>((second.Second + 1) % 60);
    // Puts the point alone in channel 0 and reads bit 0 after the second, so a change from before
    // can only come from this point.
    const auto channelOn = [&second](const SwitchPoint &p, std::uint8_t before) {
        SwitchTable table = FreshTable();
        table.Channels[0][0] = p;
        const Schedule schedule(table, Schedule::NoExtras(), QTimeZone::utc());
        return (schedule.SwitchSecond(before, second).Pattern & 1) != 0;
    };
    // Only the seconds are moved. Month, day and hour stay as given, because whether an on-time's
    // wildcard counts depends on the off-time's field as well.
    SwitchPoint onAlone = point;
    onAlone.OffSecond = away;
    SwitchPoint offAlone = point;
    offAlone.OnSecond = away;
    // Each side starts from the opposite state, so that a match shows: the on-time has to turn 0
    // into 1, the off-time 1 into 0, hence the negation.
    return { channelOn(onAlone, 0), !channelOn(offAlone, 1) };
}

// Weekdays count from Sunday = 1 to Saturday = 7, which leaves 0 free as the wildcard in the day
// fields of a point.
constexpr int Sunday = 1;
constexpr int Monday = 2;
constexpr int Tuesday = 3;
} // namespace

class TestSwCalendar : public QObject {
    Q_OBJECT
private slots:
    void incSecond_data()
    {
        QTest::addColumn<ClockTime>("before");
        QTest::addColumn<ClockTime>("after");
        // The century rows cover both halves of the Gregorian rule: 2000 divides by 400 and keeps
        // its 29 February, while 1900 and 2100 divide by 100 only and go straight to 1 March.
        QTest::newRow("2000 is a leap year") << At(2000, 2, 28, 23, 59, 59) << At(2000, 2, 29, 0, 0, 0);
        QTest::newRow("2024 is a leap year") << At(2024, 2, 28, 23, 59, 59) << At(2024, 2, 29, 0, 0, 0);
        QTest::newRow("1900 is not") << At(1900, 2, 28, 23, 59, 59) << At(1900, 3, 1, 0, 0, 0);
        QTest::newRow("2023 is not") << At(2023, 2, 28, 23, 59, 59) << At(2023, 3, 1, 0, 0, 0);
        QTest::newRow("2100 is not") << At(2100, 2, 28, 23, 59, 59) << At(2100, 3, 1, 0, 0, 0);
        QTest::newRow("29 Feb 2024 ends February") << At(2024, 2, 29, 23, 59, 59) << At(2024, 3, 1, 0, 0, 0);
        QTest::newRow("new year") << At(2023, 12, 31, 23, 59, 59) << At(2024, 1, 1, 0, 0, 0);
        QTest::newRow("30 April") << At(2024, 4, 30, 23, 59, 59) << At(2024, 5, 1, 0, 0, 0);
        QTest::newRow("30 of a 31-day month") << At(2024, 1, 30, 23, 59, 59) << At(2024, 1, 31, 0, 0, 0);
        QTest::newRow("31 January") << At(2024, 1, 31, 23, 59, 59) << At(2024, 2, 1, 0, 0, 0);
        QTest::newRow("minute carry") << At(2024, 6, 1, 10, 59, 59) << At(2024, 6, 1, 11, 0, 0);
        QTest::newRow("second only") << At(2024, 6, 1, 10, 20, 30) << At(2024, 6, 1, 10, 20, 31);
    }
    void incSecond()
    {
        QFETCH(ClockTime, before);
        QFETCH(ClockTime, after);
        ClockTime t = before;
        IncSecond(t);
        QCOMPARE(t, after);
    }

    void leapYear_data()
    {
        QTest::addColumn<int>("year");
        QTest::addColumn<bool>("leap");
        for (auto [year, leap] : std::vector<std::pair<int, bool>> { { 2000, true }, { 2024, true },
                 { 1900, false }, { 2023, false }, { 2100, false }, { 2400, true } })
            QTest::addRow("%d", year) << year << leap;
    }
    void leapYear()
    {
        QFETCH(int, year);
        QFETCH(bool, leap);
        QCOMPARE(LeapYear(static_cast<std::uint16_t>(year)), leap);
    }

    void weekday_data()
    {
        QTest::addColumn<ClockTime>("date");
        QTest::addColumn<int>("weekday");
        // The bare numbers follow the same count from Sunday = 1: Thursday is 5 and Saturday is 7.
        QTest::newRow("1 Jan 1970 Thursday") << At(1970, 1, 1, 0, 0, 0) << 5;
        QTest::newRow("29 Feb 2000 Tuesday") << At(2000, 2, 29, 0, 0, 0) << Tuesday;
        QTest::newRow("1 Jan 2024 Monday") << At(2024, 1, 1, 0, 0, 0) << Monday;
        QTest::newRow("31 Dec 2023 Sunday") << At(2023, 12, 31, 0, 0, 0) << Sunday;
        QTest::newRow("15 Jun 2024 Saturday") << At(2024, 6, 15, 0, 0, 0) << 7;
        QTest::newRow("1 Mar 1900 Thursday") << At(1900, 3, 1, 0, 0, 0) << 5;
    }
    void weekday()
    {
        QFETCH(ClockTime, date);
        QFETCH(int, weekday);
        QCOMPARE(WeekdayOf(date.Year, date.Month, date.Day), weekday);
    }

    // Fields: OnMonth, OnDay, OnHour, OnMinute, OnSecond, OffMonth, OffDay, OffHour, OffMinute, OffSecond.
    void match_data()
    {
        QTest::addColumn<SwitchPoint>("point");
        QTest::addColumn<ClockTime>("time");
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("off");
        // Month 0 and day 0 on both sides stand for any month and any day, so the time of day
        // alone decides.
        const SwitchPoint daily = Point({ 0, 0, 8, 0, 0, 0, 0, 17, 0, 0 });
        QTest::newRow("every day 08:00 on") << daily << At(2024, 6, 3, 8, 0, 0) << true << false;
        QTest::newRow("every day 17:00 off") << daily << At(2024, 6, 9, 17, 0, 0) << false << true;
        QTest::newRow("every day 08:00:01 nothing") << daily << At(2024, 6, 3, 8, 0, 1) << false << false;
        QTest::newRow("every day 09:00 nothing") << daily << At(2024, 6, 3, 9, 0, 0) << false << false;

        // Hour 24 on both sides means every hour, midnight included; minute and second must still
        // match exactly.
        const SwitchPoint hourly = Point({ 0, 0, 24, 0, 0, 0, 0, 24, 30, 0 });
        QTest::newRow("hourly on at 13:00") << hourly << At(2024, 6, 3, 13, 0, 0) << true << false;
        QTest::newRow("hourly on at midnight") << hourly << At(2024, 6, 3, 0, 0, 0) << true << false;
        QTest::newRow("hourly off at 13:30") << hourly << At(2024, 6, 3, 13, 30, 0) << false << true;
        QTest::newRow("hourly off at 00:30") << hourly << At(2024, 6, 3, 0, 30, 0) << false << true;
        QTest::newRow("hourly nothing at 13:15") << hourly << At(2024, 6, 3, 13, 15, 0) << false << false;

        // The day field holds a weekday, not a day of the month. 3 June 2024 is a Monday, 4 June a
        // Tuesday and 9 June a Sunday.
        const SwitchPoint monday = Point({ 0, Monday, 8, 0, 0, 0, Monday, 17, 0, 0 });
        QTest::newRow("Monday on") << monday << At(2024, 6, 3, 8, 0, 0) << true << false;
        QTest::newRow("Monday not on Tuesday") << monday << At(2024, 6, 4, 8, 0, 0) << false << false;
        QTest::newRow("Monday off") << monday << At(2024, 6, 3, 17, 0, 0) << false << true;
        QTest::newRow("Monday no off Sunday") << monday << At(2024, 6, 9, 17, 0, 0) << false << false;

        const SwitchPoint june = Point({ 6, 0, 8, 0, 0, 7, 0, 8, 0, 0 });
        QTest::newRow("month on in June") << june << At(2024, 6, 3, 8, 0, 0) << true << false;
        QTest::newRow("month not in May") << june << At(2024, 5, 3, 8, 0, 0) << false << false;
        QTest::newRow("month off in July") << june << At(2024, 7, 3, 8, 0, 0) << false << true;

        // An on-time wildcard counts only if the off-time has the wildcard in the same field. At
        // 17:00:00 minute and second of this on-time fit too, so the hour 24 without its partner
        // is all that prevents a match.
        QTest::newRow("on hour wildcard alone never")
            << Point({ 0, 0, 24, 0, 0, 0, 0, 17, 0, 0 }) << At(2024, 6, 3, 17, 0, 0) << false << true;
        QTest::newRow("on month wildcard alone never")
            << Point({ 0, 0, 8, 0, 0, 6, 0, 9, 0, 0 }) << At(2024, 6, 3, 8, 0, 0) << false << false;
        QTest::newRow("on day wildcard alone never")
            << Point({ 0, 0, 8, 0, 0, 0, Monday, 9, 0, 0 }) << At(2024, 6, 3, 8, 0, 0) << false << false;
        // The rule is one-sided: an off-time wildcard needs no partner, so hour 24 here matches
        // 03:45:00 although the on-hour is 8.
        QTest::newRow("off hour wildcard alone matches")
            << Point({ 0, 0, 8, 0, 0, 0, 0, 24, 45, 0 }) << At(2024, 6, 3, 3, 45, 0) << false << true;
        // Values above 7 are no weekday. The date has the same day of the month as the field, so a
        // comparison with the date instead of the weekday would show up as a match.
        for (int day : { 8, 15, 31 }) {
            QTest::addRow("day %d never", day)
                << Point({ 0, day, 8, 0, 0, 0, day, 9, 0, 0 }) << At(2024, 6, day, 8, 0, 0) << false << false;
        }
        // Both can be true because Matches asks for each side separately; within one run the
        // off-time would hide the on-time.
        QTest::newRow("on and off same second")
            << Point({ 0, 0, 24, 10, 5, 0, 0, 24, 10, 5 }) << At(2024, 6, 3, 7, 10, 5) << true << true;
    }
    void match()
    {
        QFETCH(SwitchPoint, point);
        QFETCH(ClockTime, time);
        QFETCH(bool, on);
        QFETCH(bool, off);
        const auto [onMatches, offMatches] = Matches(point, time);
        QCOMPARE(onMatches, on);
        QCOMPARE(offMatches, off);
    }

    // What one second makes of the pattern for a small table; the writes,
    // switching by switching, are the reference's, which Schedule sums up.
    void switchSecond_data()
    {
        QTest::addColumn<SwitchTable>("table");
        QTest::addColumn<ClockTime>("time");
        QTest::addColumn<int>("patternBefore");
        QTest::addColumn<std::vector<int>>("writes");
        QTest::addColumn<int>("patternAfter");

        // Gives every channel two slots and fills them in the order listed, leaving the rest
        // empty. A row may therefore name a channel at most twice; a third point would be written
        // past the end of the vector.
        auto table = [](std::vector<std::pair<int, SwitchPoint>> points) {
            SwitchTable result;
            for (auto &channel : result.Channels)
                channel.assign(2, SwitchPoint {});
            std::array<int, ChannelCount> next {};
            for (auto &[channel, point] : points)
                result.Channels[channel][next[channel]++] = point;
            return result;
        };
        // All three points act at minute 10, second 5 of every hour: the first switches on then,
        // the second off, the third both. The rows below use 07:10:05 to hit them.
        const SwitchPoint on = Point({ 0, 0, 24, 10, 5, 0, 0, 24, 20, 0 });
        const SwitchPoint off = Point({ 0, 0, 24, 0, 0, 0, 0, 24, 10, 5 });
        const SwitchPoint both = Point({ 0, 0, 24, 10, 5, 0, 0, 24, 10, 5 });
        // Within a point the on-time acts before the off-time: channel 2 goes to 0x04, then back
        // to 0x00.
        QTest::newRow("on and off in one second: two writes, ends off")
            << table({ { 2, both } }) << At(2024, 6, 3, 7, 10, 5) << 0 << std::vector<int> { 0x04, 0x00 }
            << 0;
        QTest::newRow("on writes again when already on")
            << table({ { 0, on } }) << At(2024, 6, 3, 7, 10, 5) << 0x01 << std::vector<int> { 0x01 } << 0x01;
        // On and off differ here: an on-time writes even if the bit is already set, an off-time
        // only if there is a bit to clear.
        QTest::newRow("off of a channel that is off does nothing")
            << table({ { 1, off } }) << At(2024, 6, 3, 7, 10, 5) << 0x00 << std::vector<int> {} << 0;
        QTest::newRow("points act in index order: off then on leaves on")
            << table({ { 0, off }, { 0, on } }) << At(2024, 6, 3, 7, 10, 5) << 0x01
            << std::vector<int> { 0x00, 0x01 } << 0x01;
        QTest::newRow("points act in index order: on then off leaves off")
            << table({ { 0, on }, { 0, off } }) << At(2024, 6, 3, 7, 10, 5) << 0x00
            << std::vector<int> { 0x01, 0x00 } << 0x00;
        // Channels act in ascending order, whatever the order in the list. From 0x08, channel 0 on
        // gives 0x09, channel 3 off gives 0x01, and channel 7 on gives 0x81.
        QTest::newRow("channels from 1 to 8, whole pattern written")
            << table({ { 7, on }, { 0, on }, { 3, off } }) << At(2024, 6, 3, 7, 10, 5) << 0x08
            << std::vector<int> { 0x09, 0x01, 0x81 } << 0x81;
        // Its fields would match midnight of 1 January, but an empty point switches nothing.
        QTest::newRow("all-zero point at midnight")
            << table({}) << At(2024, 1, 1, 0, 0, 0) << 0x01 << std::vector<int> {} << 0x01;
    }
    void switchSecond()
    {
        QFETCH(SwitchTable, table);
        QFETCH(ClockTime, time);
        QFETCH(int, patternBefore);
        QFETCH(std::vector<int>, writes);
        QFETCH(int, patternAfter);
        const auto before = static_cast<std::uint8_t>(patternBefore);
        const Schedule schedule(table, Schedule::NoExtras(), QTimeZone::utc());
        QCOMPARE(int(schedule.SwitchSecond(before, time).Pattern), patternAfter);
        std::vector<int> seen;
        // The callback collects the pattern at each write, so the comparison below checks number
        // and order of the writes as well as their values.
        const auto after = Reference::SwitchSecond(table, before, time,
            WeekdayOf(time.Year, time.Month, time.Day), [&](std::uint8_t p) { seen.push_back(p); });
        QCOMPARE(seen, writes);
        QCOMPARE(int(after), patternAfter);
    }
};

// The Q_OBJECT class is defined in this source file, so moc's output has to be included after it.
QTEST_MAIN(TestSwCalendar)
#include "tst_swcalendar.moc"
