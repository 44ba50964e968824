// Sun times against the NOAA Solar Calculator (NOAA Global Monitoring
// Laboratory, gml.noaa.gov/grad/solcalc), whose published algorithm gave
// the times below: local wall time, civil twilight for dawn and dusk. Five
// places from the equator to beyond the polar circle, at the equinox, both
// solstices and a winter day, so that both hemispheres, both signs of
// longitude and summer time are met.

#include "swclock/core/SunTimes.h"

#include <QDate>
#include <QTest>
#include <QTime>

Q_DECLARE_METATYPE(SunEvent)

namespace {

struct Place {
    const char *name;
    Location where;
    const char *zone;
};

constexpr Place Places[] = {
    { "Berlin", { 52.52, 13.405 }, "Europe/Berlin" },
    { "New York", { 40.7128, -74.006 }, "America/New_York" },
    { "Sydney", { -33.8688, 151.2093 }, "Australia/Sydney" },
    { "Quito", { -0.1807, -78.4678 }, "America/Guayaquil" },
    { "Tromso", { 69.6492, 18.9553 }, "Europe/Oslo" },
};

// The published times may be a second or two apart from any one reckoning
// of refraction and the sun's place; a minute is what a switching can bear.
constexpr int Tolerance = 60;

// A day of a place: its four events, "" where NOAA gives none.
void Day(const char *place, const char *date, const char *dawn, const char *rise, const char *set,
    const char *dusk)
{
    const struct {
        SunEvent event;
        const char *name;
        const char *time;
    } events[] = {
        { SunEvent::Dawn, "dawn", dawn },
        { SunEvent::Sunrise, "sunrise", rise },
        { SunEvent::Sunset, "sunset", set },
        { SunEvent::Dusk, "dusk", dusk },
    };
    for (const auto &e : events) {
        const QTime time = QTime::fromString(QLatin1String(e.time), QStringLiteral("HH:mm:ss"));
        QTest::addRow("%s %s %s", place, date, e.name)
            << QString::fromLatin1(place) << QDate::fromString(QLatin1String(date), Qt::ISODate) << e.event
            << (time.isValid() ? time.msecsSinceStartOfDay() / 1000 : -1);
    }
}

} // namespace

class TestSunTimes : public QObject {
    Q_OBJECT

private slots:
    void matchesNoaa_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<SunEvent>("event");
        QTest::addColumn<int>("second"); // -1: the event does not happen that day
        Day("Berlin", "2026-03-20", "05:35:12", "06:09:14", "18:19:27", "18:53:35");
        Day("Berlin", "2026-06-21", "03:52:50", "04:43:05", "21:33:18", "22:23:32");
        Day("Berlin", "2026-12-21", "07:33:12", "08:14:54", "15:53:57", "16:35:39");
        Day("Berlin", "2027-02-14", "06:49:42", "07:25:13", "17:16:39", "17:52:14");
        Day("New York", "2026-03-20", "06:32:00", "06:59:16", "19:08:11", "19:35:31");
        Day("New York", "2026-06-21", "04:51:35", "05:25:01", "20:30:45", "21:04:11");
        Day("New York", "2026-12-21", "06:45:34", "07:16:34", "16:31:49", "17:02:49");
        Day("New York", "2027-02-14", "06:23:19", "06:51:26", "17:29:28", "17:57:37");
        Day("Sydney", "2026-03-20", "06:33:01", "06:57:57", "19:06:56", "19:31:50");
        Day("Sydney", "2026-06-21", "06:32:13", "06:59:57", "16:53:49", "17:21:33");
        Day("Sydney", "2026-12-21", "05:11:28", "05:40:38", "20:05:25", "20:34:35");
        Day("Sydney", "2027-02-14", "06:02:35", "06:28:50", "19:49:17", "20:15:29");
        Day("Quito", "2026-03-20", "05:57:18", "06:17:58", "18:24:29", "18:45:09");
        Day("Quito", "2026-06-21", "05:49:49", "06:12:22", "18:19:06", "18:41:39");
        Day("Quito", "2026-12-21", "05:45:26", "06:07:59", "18:16:07", "18:38:40");
        Day("Quito", "2027-02-14", "06:03:14", "06:24:27", "18:31:36", "18:52:48");
        Day("Tromso", "2026-03-20", "04:43:46", "05:43:52", "18:01:33", "19:02:08");
        Day("Tromso", "2026-06-21", "", "", "", "");
        Day("Tromso", "2026-12-21", "09:31:13", "", "", "13:53:13");
        Day("Tromso", "2027-02-14", "07:12:30", "08:20:56", "15:37:11", "16:45:46");
    }

    void matchesNoaa()
    {
        QFETCH(QString, place);
        QFETCH(QDate, date);
        QFETCH(SunEvent, event);
        QFETCH(int, second);
        const Place *at = nullptr;
        for (const Place &p : Places) {
            if (place == QLatin1String(p.name))
                at = &p;
        }
        QVERIFY(at);
        const QTimeZone zone(at->zone);
        QVERIFY(zone.isValid());
        ClockTime day;
        day.Year = static_cast<std::uint16_t>(date.year());
        day.Month = static_cast<std::uint16_t>(date.month());
        day.Day = static_cast<std::uint16_t>(date.day());
        // The time of day must not matter.
        day.Hour = 23;
        day.Minute = 59;
        const std::optional<int> found = SunEventSecond(event, at->where, day, zone);
        if (second < 0) {
            QVERIFY2(!found, qPrintable(QTime(0, 0).addSecs(found.value_or(0)).toString()));
            return;
        }
        QVERIFY(found);
        QVERIFY2(std::abs(*found - second) <= Tolerance,
            qPrintable(
                QStringLiteral("%1, NOAA %2")
                    .arg(QTime(0, 0).addSecs(*found).toString(), QTime(0, 0).addSecs(second).toString())));
    }
};

QTEST_GUILESS_MAIN(TestSunTimes)
#include "tst_suntimes.moc"
