// The day plans of the switch clock: fixed points as the per-second rule
// makes them, holidays, sun points and the random shift.

#include "ReferenceClock.h"
#include "SwTestHelpers.h"
#include "swclock/core/Schedule.h"
#include "swclock/core/SunTimes.h"

#include <QRandomGenerator>
#include <QTest>

Q_DECLARE_METATYPE(ClockTime)
Q_DECLARE_METATYPE(std::vector<Holiday>)
Q_DECLARE_METATYPE(std::vector<PlannedSwitch>)
Q_DECLARE_METATYPE(Location)
Q_DECLARE_METATYPE(std::vector<SunPoint>)
Q_DECLARE_METATYPE(SunPoint)
Q_DECLARE_METATYPE(QList<bool>)

namespace {
// Multiplied by SecondsPerDay, this number gives the wall second at which the day begins; the
// tests below go back and forth between the two that way.
std::int64_t DayOf(int y, int mo, int d)
{
    return DaysFromCivil(y, mo, d);
}

// One point on channel 0 for Mondays 08:00-17:00 and one on channel 1 for
// every day 06:00-07:00.
SwitchTable WorkdayTable()
{
    SwitchTable table = FreshTable();
    table.Channels[0][0] = Point({ 0, 2, 8, 0, 0, 0, 2, 17, 0, 0 });
    table.Channels[1][0] = Point({ 0, 0, 6, 0, 0, 0, 0, 7, 0, 0 });
    return table;
}

// Each entry is a second of the day and the state switched to, in order of time: 8 * 3600 is
// 08:00.
const std::vector<PlannedSwitch> MondayPlan { { 8 * 3600, true }, { 17 * 3600, false } };
const std::vector<PlannedSwitch> EarlyPlan { { 6 * 3600, true }, { 7 * 3600, false } };
// A day off is an explicit off at second 0, so a channel left on the evening before goes out at
// midnight. It is not the same as an empty plan, which switches nothing and leaves the channel as
// it was.
const std::vector<PlannedSwitch> StaysOff { { 0, false } };

// Latitude and longitude in degrees, north and east positive. Tromso lies beyond the polar circle,
// so some of its days have no sunrise or sunset at all.
constexpr Location Berlin { 52.52, 13.405 };
constexpr Location Tromso { 69.65, 18.96 };
constexpr Location Kathmandu { 27.7172, 85.324 };
constexpr Location NewYork { 40.7128, -74.006 };
constexpr Location Anchorage { 61.2181, -149.9003 };

// A point on channel 0 with its other fields left at their defaults, which limit neither weekdays
// nor months.
SunPoint OnOff(SunTime on, SunTime off)
{
    return { 0, on, off };
}

constexpr SunTime Clock(int hour, int minute = 0)
{
    return SunTime::Clock(hour * 3600 + minute * 60);
}

// Weekdays count from Sunday as 1, so Monday is 0x02 and Saturday 0x40.
std::uint8_t Bit(int weekday)
{
    return static_cast<std::uint8_t>(1u << (weekday - 1));
}
} // namespace

class TestSchedule : public QObject {
    Q_OBJECT
private slots:
    // The day plans of random tables, second by second against the
    // per-second rule, on days of different weekdays and months.
    void fixedPointsFollowThePerSecondRule()
    {
        // The fixed seed gives the same tables on each run, so a failing round can be repeated.
        QRandomGenerator random(20261215);
        // Few distinct minutes and seconds, so that points meet in one second.
        const auto field = [&random](std::initializer_list<int> values) {
            return *(values.begin() + random.bounded(static_cast<int>(values.size())));
        };
        for (int round = 0; round < 4; ++round) {
            SwitchTable table;
            for (auto &channel : table.Channels) {
                channel.clear();
                for (int k = 0; k < 6; ++k)
                    channel.push_back(Point({ field({ 0, 0, 1, 6, 12 }), field({ 0, 0, 1, 2, 3, 4, 5, 6, 7 }),
                        field({ 24, 24, 0, 5, 13, 23 }), field({ 0, 1, 59 }), field({ 0, 1, 30 }),
                        field({ 0, 0, 1, 6, 12 }), field({ 0, 0, 1, 2, 3, 4, 5, 6, 7 }),
                        field({ 24, 24, 0, 5, 13, 23 }), field({ 0, 1, 59 }), field({ 0, 1, 30 }) }));
                // An empty point reads as on and off at midnight but must switch nothing, so each
                // channel carries one.
                channel.push_back(SwitchPoint {});
            }
            const Schedule schedule(table);
            const std::int64_t first = DayOf(2026, 1, 1) + random.bounded(3 * 365);
            // Both chains begin with the same random pattern and then feed on their own results. A
            // wrong switch stays in the pattern, so it shows in the very second it happens.
            std::uint8_t walked = static_cast<std::uint8_t>(random.bounded(256));
            std::uint8_t planned = walked;
            // Two whole days make 172800 seconds a round, with a midnight in between where one
            // day's plan takes over from the other's.
            for (std::int64_t s = first * SecondsPerDay; s < (first + 2) * SecondsPerDay; ++s) {
                const ClockTime time = FromWallSeconds(s);
                const int weekday = WeekdayOf(time.Year, time.Month, time.Day);
                const std::uint8_t scheduled = Reference::ScheduledChannels(table, time, weekday);
                walked = Reference::SwitchSecond(table, walked, time, weekday, {});
                const Schedule::SecondResult result = schedule.SwitchSecond(planned, time);
                planned = result.Pattern;
                // The scheduled channels are compared as well as the pattern, because switching on
                // a channel that is already on leaves the pattern the same.
                if (result.Scheduled != scheduled || planned != walked)
                    QFAIL(qPrintable(QStringLiteral("round %1, %2: scheduled %3/%4, pattern %5/%6")
                                         .arg(round)
                                         .arg(QString::number(s))
                                         .arg(result.Scheduled)
                                         .arg(scheduled)
                                         .arg(planned)
                                         .arg(walked)));
            }
        }
    }

    void holidays_data()
    {
        QTest::addColumn<std::vector<Holiday>>("holidays");
        QTest::addColumn<ClockTime>("date");
        QTest::addColumn<std::vector<PlannedSwitch>>("channel0");

        // The fields are first and last day, whether the period recurs yearly, the channels as a
        // mask, and the weekday whose plan to use, where 0 means off all day.
        const Holiday christmas { { 2026, 12, 21 }, { 2026, 12, 23 }, false, 0x01, 0 };
        // 2026-12-21 is a Monday.
        QTest::newRow("off on a Monday") << std::vector { christmas } << At(2026, 12, 21) << StaysOff;
        QTest::newRow("before the period") << std::vector { christmas } << At(2026, 12, 14) << MondayPlan;
        // The mask 0x02 names channel 1 only, so channel 0 runs its Monday as usual.
        QTest::newRow("other channels only")
            << std::vector { Holiday { { 2026, 12, 21 }, { 2026, 12, 23 }, false, 0x02, 0 } }
            << At(2026, 12, 21) << MondayPlan;
        // The 2 at the end makes this Tuesday run like a Monday, so channel 0 gets a plan it would
        // not have otherwise.
        const Holiday likeMonday { { 2026, 12, 22 }, { 2026, 12, 22 }, false, 0x01, 2 };
        QTest::newRow("a Tuesday like a Monday")
            << std::vector { likeMonday } << At(2026, 12, 22) << MondayPlan;
        // Like a Sunday is not the same as off: channel 0's point does not apply on Sundays, so
        // its plan is empty rather than StaysOff.
        QTest::newRow("a Monday like a Sunday")
            << std::vector { Holiday { { 2026, 12, 21 }, { 2026, 12, 21 }, false, 0x01, 1 } }
            << At(2026, 12, 21) << std::vector<PlannedSwitch> {};
        // A yearly period has year 0 on both dates. This one runs from December into January, so
        // its first day is later in the year than its last, and a plain test between the two would
        // match no day. The dates tried are Mondays, as on other weekdays channel 0 would have
        // nothing to lose.
        const Holiday newYear { { 0, 12, 24 }, { 0, 1, 6 }, true, 0xff, 0 };
        QTest::newRow("yearly, after the new year") << std::vector { newYear } << At(2029, 1, 1) << StaysOff;
        QTest::newRow("yearly, before it") << std::vector { newYear } << At(2035, 12, 24) << StaysOff;
        QTest::newRow("yearly, past its end") << std::vector { newYear } << At(2029, 1, 8) << MondayPlan;
        QTest::newRow("once, a year later") << std::vector { christmas } << At(2027, 12, 20) << MondayPlan;
        // Both periods contain the 22nd. The second would switch everything off, so getting the
        // Monday plan shows that the order of the list counts.
        QTest::newRow("the first period decides")
            << std::vector { likeMonday, Holiday { { 2026, 12, 1 }, { 2026, 12, 31 }, false, 0xff, 0 } }
            << At(2026, 12, 22) << MondayPlan;
    }

    void holidays()
    {
        QFETCH(std::vector<Holiday>, holidays);
        QFETCH(ClockTime, date);
        QFETCH(std::vector<PlannedSwitch>, channel0);
        const SwitchTable table = WorkdayTable();
        ClockExtras extras;
        extras.Holidays = holidays;
        const Schedule schedule(table, extras);
        const DayPlan &plan = schedule.Day(DayOf(date.Year, date.Month, date.Day));
        QCOMPARE(plan.Channels[0], channel0);
        // Channel 1 keeps its own plan where the period deciding it leaves it out.
        if (holidays.back().Channels & 0x02)
            return;
        QCOMPARE(plan.Channels[1], EarlyPlan);
    }

    void sunPoints()
    {
        const SwitchTable table = WorkdayTable();
        const QTimeZone zone("Europe/Berlin");
        ClockExtras extras;
        extras.Where = Berlin;
        // Saturday evenings in summer: on a quarter of an hour before sunset,
        // off at 23:00. On Mondays in May the fixed 17:00 off of channel 0 is
        // overruled by a sun on in the same second.
        extras.Sun.push_back({ 2, { SunEvent::Sunset, -900 }, SunTime::Clock(23 * 3600), Bit(7), 0x0e0 });
        // The last field is a mask of months with January as bit 0: 0x010 is May, and 0x0e0 above
        // covers June to August.
        extras.Sun.push_back({ 0, SunTime::Clock(17 * 3600), SunTime::Clock(18 * 3600), Bit(2), 0x010 });
        const Schedule schedule(table, extras, zone);

        const ClockTime saturday = At(2026, 6, 20);
        // The expected time comes from the same sun calculation the schedule is built on, so this
        // checks how the point uses a sunset, not the astronomy.
        const auto sunset = SunEventSecond(SunEvent::Sunset, Berlin, saturday, zone);
        QVERIFY(sunset);
        const std::vector<PlannedSwitch> evening { { *sunset - 900, true }, { 23 * 3600, false } };
        QCOMPARE(schedule.Day(DayOf(2026, 6, 20)).Channels[2], evening);
        // Another weekday, another month.
        QVERIFY(schedule.Day(DayOf(2026, 6, 19)).Channels[2].empty());
        // This is a Saturday too, but in May, so only the month keeps the point away.
        QVERIFY(schedule.Day(DayOf(2026, 5, 16)).Channels[2].empty());

        // At 17:00 the fixed point says off and the sun point says on. Only the on is left in the
        // plan, and the channel stays lit until 18:00.
        const std::vector<PlannedSwitch> mayMonday { { 8 * 3600, true }, { 17 * 3600, true },
            { 18 * 3600, false } };
        QCOMPARE(schedule.Day(DayOf(2026, 5, 18)).Channels[0], mayMonday);
        // A Monday in June, outside the sun point's month, gives the fixed plan back unchanged.
        QCOMPARE(schedule.Day(DayOf(2026, 6, 22)).Channels[0], MondayPlan);
    }

    void sunPointsInPolarDayAndNight()
    {
        const SwitchTable table = FreshTable();
        const QTimeZone zone("Europe/Oslo");
        ClockExtras extras;
        extras.Where = Tromso;
        extras.Sun.push_back({ 3, { SunEvent::Sunset, 0 }, { SunEvent::Sunrise, 0 } });
        const Schedule schedule(table, extras, zone);
        // The sun does not rise there on the first date and does not set on the second. With
        // neither event the plan has to be empty, not filled with some substitute time.
        for (const ClockTime &date : { At(2026, 12, 21), At(2026, 6, 21) }) {
            const std::int64_t day = DayOf(date.Year, date.Month, date.Day);
            QVERIFY2(schedule.Day(day).Channels[3].empty(), qPrintable(QString::number(date.Month)));
            // Channel 3 starts out on, so a stray off would show as well as a stray on.
            QCOMPARE(schedule.StateAcross(0x08, date, At(date.Year, date.Month, date.Day + 1)).Switched,
                std::uint8_t(0));
        }
        // In spring the sun still sets there.
        QCOMPARE(schedule.Day(DayOf(2026, 3, 21)).Channels[3].size(), std::size_t(2));
    }

    // A sun point's day is the local day: where an event's universal time
    // crosses midnight, the day on either side still gets its own. A
    // same-day point rests on a day where it would switch on at or after its
    // off, or has no off, while an overnight point keeps switching. The On of
    // each switching of channel 1 that day, in order.
    void sunPointsDayByDay_data()
    {
        QTest::addColumn<Location>("where");
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<std::vector<SunPoint>>("points");
        QTest::addColumn<ClockTime>("date");
        QTest::addColumn<QList<bool>>("switchings");
        const SunTime sunset { SunEvent::Sunset, 0 };
        const SunTime sunrise { SunEvent::Sunrise, 0 };
        const SunTime beforeSunset { SunEvent::Sunset, -15 * 60 };
        // On in the evening and off the next morning. Within one date the off comes first, which
        // is why the rows with this point expect false before true.
        const std::vector<SunPoint> nightLight { OnOff(sunset, sunrise) };
        const std::vector<SunPoint> evening { OnOff(beforeSunset, Clock(23)) };
        // Two points on the same channel, one for each side of the night; the rows below show when
        // the second one drops out.
        const std::vector<SunPoint> nightBreak { OnOff(sunset, Clock(23)), OnOff(Clock(5), sunrise) };
        // Kathmandu is 5:45 ahead of UTC, so a sunrise around that local time sits right at the
        // change of the universal date. Searching by the UTC day could miss it or find it twice.
        QTest::newRow("sunrise at 00:00 UTC") << Kathmandu << QByteArray("Asia/Kathmandu") << nightLight
                                              << At(2027, 4, 10) << QList<bool> { false, true };
        // New York is four hours behind UTC in summer, so a sunset near 20:00 is the mirror image
        // of the row above.
        QTest::newRow("sunset at 00:00 UTC") << NewYork << QByteArray("America/New_York") << evening
                                             << At(2027, 8, 11) << QList<bool> { true, false };
        // Fifteen minutes before sunset is already past 23:00 here. Taken literally the point
        // would switch off and then on again and burn all night, so it rests.
        QTest::newRow("evening after 23:00")
            << Anchorage << QByteArray("America/Anchorage") << evening << At(2027, 6, 21) << QList<bool> {};
        QTest::newRow("evening before 23:00") << Anchorage << QByteArray("America/Anchorage") << evening
                                              << At(2027, 7, 31) << QList<bool> { true, false };
        // In June the sun is up in Berlin before 05:00, so the morning point rests and only the
        // evening one is left.
        QTest::newRow("sunrise before the morning's on")
            << Berlin << QByteArray("Europe/Berlin") << nightBreak << At(2027, 6, 21)
            << QList<bool> { true, false };
        QTest::newRow("night break in winter")
            << Berlin << QByteArray("Europe/Berlin") << nightBreak << At(2027, 12, 21)
            << QList<bool> { true, false, true, false };
        // There is no sunrise to switch off at, so the on at 05:00 is left out too; otherwise
        // nothing would end it.
        QTest::newRow("morning without a sunrise")
            << Tromso << QByteArray("Europe/Oslo") << std::vector<SunPoint> { OnOff(Clock(5), sunrise) }
            << At(2027, 12, 21) << QList<bool> {};
        // The late sunset that stops the evening point in Anchorage is no obstacle here, since an
        // off at sunrise belongs to the night before.
        QTest::newRow("overnight to sunrise") << Anchorage << QByteArray("America/Anchorage") << nightLight
                                              << At(2027, 6, 21) << QList<bool> { false, true };
        // A clock time belongs to the date it falls on: Friday's point ends
        // Thursday night at 01:00, and Saturday's 01:00 is none of its days.
        SunPoint fridayNight = OnOff(sunset, Clock(1));
        fridayNight.Weekdays = Bit(6);
        QTest::newRow("clock time past midnight, on a Friday")
            << Berlin << QByteArray("Europe/Berlin") << std::vector<SunPoint> { fridayNight }
            << At(2027, 6, 18) << QList<bool> { false, true };
        QTest::newRow("clock time past midnight, on the Saturday after")
            << Berlin << QByteArray("Europe/Berlin") << std::vector<SunPoint> { fridayNight }
            << At(2027, 6, 19) << QList<bool> {};
        // An off at 01:00 lies before the on within the date, which makes the point overnight. It
        // therefore switches where the one that ends at 23:00 rests.
        QTest::newRow("overnight to 01:00") << Anchorage << QByteArray("America/Anchorage")
                                            << std::vector<SunPoint> { OnOff(sunset, Clock(1)) }
                                            << At(2027, 6, 21) << QList<bool> { false, true };
    }

    void sunPointsDayByDay()
    {
        QFETCH(Location, where);
        QFETCH(QByteArray, zone);
        QFETCH(std::vector<SunPoint>, points);
        QFETCH(ClockTime, date);
        QFETCH(QList<bool>, switchings);
        ClockExtras extras;
        extras.Where = where;
        extras.Sun = points;
        const SwitchTable table = FreshTable();
        const Schedule schedule(table, extras, QTimeZone(zone));
        QList<bool> found;
        // Only the order of on and off is compared, so the rows do not depend on the exact second
        // of a sunrise or sunset.
        for (const PlannedSwitch &s : schedule.Day(DayOf(date.Year, date.Month, date.Day)).Channels[0])
            found << s.On;
        QCOMPARE(found, switchings);
    }

    // A limit holds the event's time of the day within it, also an off that
    // would spill past midnight. Where the event does not happen, the limit
    // on the side the sun stays on stands in: a sunset in the polar night has
    // long passed, a sunrise there never comes. Channel 1's plan that day.
    void sunPointLimits_data()
    {
        QTest::addColumn<Location>("where");
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<SunPoint>("point");
        QTest::addColumn<ClockTime>("date");
        QTest::addColumn<std::vector<PlannedSwitch>>("plan");
        const SunTime sunset { SunEvent::Sunset, 0 };
        const SunTime sunrise { SunEvent::Sunrise, 0 };
        // A limit is a pair of earliest and latest second of the day; {} leaves a side open, or
        // both where it stands for the whole limit.
        const auto limited = [](SunTime on, SunTime off, SunLimit onLimit, SunLimit offLimit) {
            SunPoint point = OnOff(on, off);
            point.OnLimit = onLimit;
            point.OffLimit = offLimit;
            return point;
        };
        const auto hour = [](int h, int m = 0) { return h * 3600 + m * 60; };
        const QTimeZone berlin("Europe/Berlin");
        const auto june = SunEventSecond(SunEvent::Sunset, Berlin, At(2026, 6, 21), berlin);
        // The row "not after 21:00" has an effect only if the sunset is later than that, and the
        // off three hours after sunset reaches midnight only then. The check also comes before
        // *june is read in the rows.
        QVERIFY(june && *june > hour(21));
        // A Berlin sunset in December is earlier than 17:00, so the limit decides. The next row
        // has the same limit in June, where the sunset is later and stands.
        QTest::newRow("sunset, not before 17:00, in winter")
            << Berlin << QByteArray("Europe/Berlin") << limited(sunset, Clock(23), { hour(17), {} }, {})
            << At(2026, 12, 21) << std::vector<PlannedSwitch> { { hour(17), true }, { hour(23), false } };
        QTest::newRow("sunset, not before 17:00, in summer")
            << Berlin << QByteArray("Europe/Berlin") << limited(sunset, Clock(23), { hour(17), {} }, {})
            << At(2026, 6, 21) << std::vector<PlannedSwitch> { { *june, true }, { hour(23), false } };
        QTest::newRow("sunset, not after 21:00")
            << Berlin << QByteArray("Europe/Berlin") << limited(sunset, Clock(23), { {}, hour(21) }, {})
            << At(2026, 6, 21) << std::vector<PlannedSwitch> { { hour(21), true }, { hour(23), false } };
        // Sunset plus three hours would fall on the next date. The limit brings it back to 23:30
        // of the same day, so nothing spills over.
        QTest::newRow("off past midnight held before it")
            << Berlin << QByteArray("Europe/Berlin")
            << limited(Clock(20), { SunEvent::Sunset, 3 * 3600 }, {}, { {}, hour(23, 30) }) << At(2026, 6, 21)
            << std::vector<PlannedSwitch> { { hour(20), true }, { hour(23, 30), false } };
        // In the polar night the sunset counts as long past, so the on comes as early as the limit
        // allows, at 16:00.
        QTest::newRow("polar night: the earliest on stands in")
            << Tromso << QByteArray("Europe/Oslo") << limited(sunset, Clock(23), { hour(16), {} }, {})
            << At(2026, 12, 21) << std::vector<PlannedSwitch> { { hour(16), true }, { hour(23), false } };
        // With no earliest on there is nothing to stand in, and the latest one must not be used
        // instead. The off at 23:00 has a clock time of its own and stays.
        QTest::newRow("polar night: a latest on does not")
            << Tromso << QByteArray("Europe/Oslo") << limited(sunset, Clock(23), { {}, hour(16) }, {})
            << At(2026, 12, 21) << std::vector<PlannedSwitch> { { hour(23), false } };
        // In the midnight sun the sunset is still to come, so of the two limits the later one,
        // 22:00, is taken.
        QTest::newRow("midnight sun: the latest on stands in")
            << Tromso << QByteArray("Europe/Oslo")
            << limited(sunset, Clock(23, 30), { hour(16), hour(22) }, {}) << At(2026, 6, 21)
            << std::vector<PlannedSwitch> { { hour(22), true }, { hour(23, 30), false } };
        QTest::newRow("polar night: the latest off stands in for sunrise")
            << Tromso << QByteArray("Europe/Oslo") << limited(Clock(6), sunrise, {}, { {}, hour(8) })
            << At(2026, 12, 21) << std::vector<PlannedSwitch> { { hour(6), true }, { hour(8), false } };
        // The sun is already up, so the sunrise counts as past and the earlier limit applies: off
        // at 06:00, not at 09:00.
        QTest::newRow("midnight sun: the earliest off stands in for sunrise")
            << Tromso << QByteArray("Europe/Oslo") << limited(Clock(5), sunrise, {}, { hour(6), hour(9) })
            << At(2026, 6, 21) << std::vector<PlannedSwitch> { { hour(5), true }, { hour(6), false } };
    }

    void sunPointLimits()
    {
        QFETCH(Location, where);
        QFETCH(QByteArray, zone);
        QFETCH(SunPoint, point);
        QFETCH(ClockTime, date);
        QFETCH(std::vector<PlannedSwitch>, plan);
        ClockExtras extras;
        extras.Where = where;
        extras.Sun = { point };
        const SwitchTable table = FreshTable();
        const Schedule schedule(table, extras, QTimeZone(zone));
        QCOMPARE(schedule.Day(DayOf(date.Year, date.Month, date.Day)).Channels[0], plan);
    }

    // An off three hours after a summer sunset falls after midnight: it
    // belongs to the next day, also where the point does not apply then.
    void sunPointSpillsPastMidnight()
    {
        const QTimeZone zone("Europe/Berlin");
        ClockExtras extras;
        extras.Where = Berlin;
        // The point holds on Saturdays only, so its off on the Sunday can come from nothing but
        // the day before.
        extras.Sun.push_back({ 4, SunTime::Clock(20 * 3600), { SunEvent::Sunset, 3 * 3600 }, Bit(7) });
        const SwitchTable table = FreshTable();
        const Schedule schedule(table, extras, zone);
        const auto sunset = SunEventSecond(SunEvent::Sunset, Berlin, At(2026, 6, 20), zone);
        // If the off did not reach midnight, the two plans below would not be split between the
        // days and the test would show nothing.
        QVERIFY(sunset && *sunset + 3 * 3600 >= SecondsPerDay);
        QCOMPARE(schedule.Day(DayOf(2026, 6, 20)).Channels[4],
            (std::vector<PlannedSwitch> { { 20 * 3600, true } }));
        // The second is counted from the new day's midnight, hence the day's length taken off.
        QCOMPARE(schedule.Day(DayOf(2026, 6, 21)).Channels[4],
            (std::vector<PlannedSwitch> {
                { static_cast<std::int32_t>(*sunset + 3 * 3600 - SecondsPerDay), false } }));
        // Channel 4 is bit 0x10. Late on Saturday the on of 20:00 still holds; by noon on Sunday
        // the spilled off has ended it.
        QCOMPARE(schedule.StateBefore(At(2026, 6, 20, 23, 59, 59)), std::uint8_t(0x10));
        QCOMPARE(schedule.StateBefore(At(2026, 6, 21, 12)), std::uint8_t(0));
    }

    void randomShift()
    {
        SwitchTable table = FreshTable();
        // Every half hour; channel 1 every hour at :10 and :40.
        table.Channels[0][0] = Hourly(0, 0, 30, 0);
        table.Channels[1][0] = Hourly(10, 0, 40, 0);
        const Schedule plain(table);
        // Neighbouring switches are 30 minutes apart. Moves of up to 5 minutes cannot make them
        // meet, but with 30 minutes their ranges overlap, and only then does the check for passed
        // neighbours have something to catch.
        for (const int minutes : { 5, 30 }) {
            ClockExtras extras;
            extras.RandomMinutes[0] = minutes;
            extras.Seed = 0x5eed;
            const Schedule shifted(table, extras);
            // Built from the same seed, this must give the same moves; otherwise a restart during
            // the day would shift the plan once more.
            const Schedule again(table, extras);
            ClockExtras other = extras;
            other.Seed = 0x5eee;
            const Schedule otherSeed(table, other);
            std::vector<std::int32_t> before;
            for (std::int64_t day = DayOf(2027, 3, 1); day < DayOf(2027, 3, 8); ++day) {
                const auto &base = plain.Day(day).Channels[0];
                const auto list = shifted.Day(day).Channels[0];
                // An on and an off in each hour make 48 switches a day, and the shift may neither
                // lose nor add one.
                QCOMPARE(list.size(), base.size());
                QCOMPARE(again.Day(day).Channels[0], list);
                QVERIFY(otherSeed.Day(day).Channels[0] != list);
                // Channel 1 has no random minutes, so its plan must stay exact while channel 0
                // moves.
                QCOMPARE(shifted.Day(day).Channels[1], plain.Day(day).Channels[1]);
                std::vector<std::int32_t> moves;
                for (std::size_t i = 0; i < list.size(); ++i) {
                    QCOMPARE(list[i].On, base[i].On);
                    QVERIFY(std::abs(list[i].Second - base[i].Second) <= minutes * 60);
                    // The switch at 00:00:00 may not move back into the day before, nor the last
                    // one past midnight.
                    QVERIFY(list[i].Second >= 0 && list[i].Second < SecondsPerDay);
                    if (i > 0)
                        QVERIFY2(list[i - 1].Second < list[i].Second, "passed its neighbour");
                    moves.push_back(list[i].Second - base[i].Second);
                }
                // A few moves may come out as zero by chance, but if many of the 48 did, the shift
                // would hardly be working.
                QVERIFY(std::count(moves.begin(), moves.end(), 0) < 5);
                // Each day needs its own moves. On the first day before is still empty, so the
                // comparison means something from the second day on.
                QVERIFY(moves != before);
                before = moves;
            }
        }
    }

    // A stretch of seconds in one step gives what they give one by one: each
    // switching second alone, and the quiet seconds up to the next one.
    void stateAcrossAgreesWithTheSeconds()
    {
        SwitchTable table = WorkdayTable();
        table.Channels[2][0] = Hourly(20, 0, 50, 30);
        const QTimeZone zone("Europe/Berlin");
        ClockExtras extras;
        extras.Where = Berlin;
        // Four hours after a June sunset in Berlin lies past midnight, so this channel's off
        // spills into the following day.
        extras.Sun.push_back({ 3, { SunEvent::Dusk, -3600 }, { SunEvent::Sunset, 4 * 3600 } });
        // The mask 0x05 takes channels 0 and 2, so one of the days walked has an off at second 0
        // for both.
        extras.Holidays.push_back({ { 2026, 6, 23 }, { 2026, 6, 23 }, false, 0x05, 0 });
        // The entries go by channel from 0: channels 1, 2 and 3 move by up to 3, 20 and 30
        // minutes, the others stay exact.
        extras.RandomMinutes = { 0, 3, 20, 30, 0, 0, 0, 0 };
        extras.Seed = 7;
        const Schedule schedule(table, extras, zone);
        std::uint8_t pattern = 0x5a;
        int seconds = 0;
        for (std::int64_t day = DayOf(2026, 6, 21); day < DayOf(2026, 6, 25); ++day) {
            std::vector<std::int64_t> times;
            for (const auto &list : schedule.Day(day).Channels) {
                for (const PlannedSwitch &p : list)
                    times.push_back(day * SecondsPerDay + p.Second);
            }
            std::sort(times.begin(), times.end());
            // Several channels may switch in the same second. It has to be visited once only, or
            // the stretch after it would start behind the next entry.
            times.erase(std::unique(times.begin(), times.end()), times.end());
            for (std::size_t i = 0; i < times.size(); ++i) {
                const ClockTime t = FromWallSeconds(times[i]);
                const Schedule::SecondResult one = schedule.SwitchSecond(pattern, t);
                // The start of a stretch is included and its end is not, so from t to t + 1 covers
                // exactly one second.
                const TStateAcross across = schedule.StateAcross(pattern, t, FromWallSeconds(times[i] + 1));
                QCOMPARE(across.Pattern, one.Pattern);
                QCOMPARE(across.Switched, one.Scheduled);
                pattern = one.Pattern;
                // After the day's last switch the quiet stretch runs to midnight. The end is
                // excluded, so a switch in that very second does not count here.
                const std::int64_t next = i + 1 < times.size() ? times[i + 1] : (day + 1) * SecondsPerDay;
                const TStateAcross quiet
                    = schedule.StateAcross(pattern, FromWallSeconds(times[i] + 1), FromWallSeconds(next));
                QCOMPARE(quiet.Switched, std::uint8_t(0));
                ++seconds;
            }
        }
        // Guards against plans that came out nearly empty, with which the loop would pass without
        // testing much. Channel 2 alone has 48 switches on each of the three days outside the
        // holiday, 144 together.
        QVERIFY(seconds > 150);
    }

    void refreshTakesAnEdit()
    {
        SwitchTable table = WorkdayTable();
        ClockExtras extras;
        // The schedule works on the caller's table and extras: the edits below reach it through
        // Refresh() alone, without being passed again. Both objects therefore have to outlive it.
        const Schedule schedule(table, extras);
        const std::int64_t monday = DayOf(2026, 12, 21);
        // Asking for the day before the edit makes sure that a plan already handed out does not
        // survive the refresh.
        QCOMPARE(schedule.Day(monday).Channels[0], MondayPlan);
        table.Channels[0][0].OffHour = 18;
        extras.Holidays.push_back({ { 2026, 12, 21 }, { 2026, 12, 21 }, false, 0x02, 0 });
        schedule.Refresh();
        QCOMPARE(schedule.Day(monday).Channels[0],
            (std::vector<PlannedSwitch> { { 8 * 3600, true }, { 18 * 3600, false } }));
        QCOMPARE(schedule.Day(monday).Channels[1], StaysOff);
        // At 17:30 channel 0 is still on because its off has moved to 18:00, and the new holiday
        // keeps channel 1 off, which leaves 0x01.
        QCOMPARE(schedule.StateBefore(At(2026, 12, 21, 17, 30)), std::uint8_t(0x01));
    }

    // Extras count as in force only when they can change a plan. Sun points need a place and a
    // holiday needs at least one channel, while a single random minute on any one channel is
    // enough.
    void inForce()
    {
        ClockExtras extras;
        QVERIFY(!extras.InForce());
        extras.Sun.push_back({});
        QVERIFY2(!extras.InForce(), "sun points without a place switch nothing");
        extras.Where = Berlin;
        QVERIFY(extras.InForce());
        ClockExtras random;
        random.RandomMinutes[7] = 1;
        QVERIFY(random.InForce());
        ClockExtras holiday;
        holiday.Holidays.push_back({ { 2026, 1, 1 }, { 2026, 1, 1 }, false, 0, 0 });
        QVERIFY(!holiday.InForce());
        holiday.Holidays.back().Channels = 0x80;
        QVERIFY(holiday.InForce());
    }
};

QTEST_GUILESS_MAIN(TestSchedule)
#include "tst_schedule.moc"
