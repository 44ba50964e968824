// Sun times against the NOAA Solar Calculator (NOAA Global Monitoring
// Laboratory, gml.noaa.gov/grad/solcalc), whose published algorithm gave
// the times below: local wall time, civil twilight for dawn and dusk. Five
// places from the equator to beyond the polar circle, at the equinox, both
// solstices and a winter day, so that both hemispheres, both signs of
// longitude and summer time are met. Nautical and astronomical twilight
// against PyEphem 4.1 (the sun's centre at -12 and -18 degrees, no
// refraction), for the same places and days.

#include "FakeLocalClock.h"
#include "swclock/core/SunTimes.h"

#include <QDate>
#include <QTest>
#include <QTime>
#include <array>
#include <cmath>
#include <ctime>
#include <numbers>
#include <vector>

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

// A day's nautical and astronomical twilight, "" where PyEphem gives none.
void Twilight(const char *place, const char *date, const char *nauticalDawn, const char *nauticalDusk,
    const char *astronomicalDawn, const char *astronomicalDusk)
{
    const struct {
        SunEvent event;
        const char *name;
        const char *time;
    } events[] = {
        { SunEvent::NauticalDawn, "nautical dawn", nauticalDawn },
        { SunEvent::NauticalDusk, "nautical dusk", nauticalDusk },
        { SunEvent::AstronomicalDawn, "astronomical dawn", astronomicalDawn },
        { SunEvent::AstronomicalDusk, "astronomical dusk", astronomicalDusk },
    };
    for (const auto &e : events) {
        const QTime time = QTime::fromString(QLatin1String(e.time), QStringLiteral("HH:mm:ss"));
        QTest::addRow("%s %s %s", place, date, e.name)
            << QString::fromLatin1(place) << QDate::fromString(QLatin1String(date), Qt::ISODate) << e.event
            << (time.isValid() ? time.msecsSinceStartOfDay() / 1000 : -1);
    }
}

// The sun's geometric elevation in degrees by the equations of the NOAA
// Solar Calculator's spreadsheet, at an instant in seconds since 1970 UTC: a
// reckoning of its own, so that the program's is checked against another.
double NoaaElevation(double unixSeconds, double latitude, double longitude)
{
    constexpr double Rad = std::numbers::pi / 180.0;
    const double julianDay = 2440587.5 + unixSeconds / 86400.0;
    const double t = (julianDay - 2451545.0) / 36525.0;
    const double meanLong = std::fmod(280.46646 + t * (36000.76983 + t * 0.0003032), 360.0);
    const double meanAnom = 357.52911 + t * (35999.05029 - 0.0001537 * t);
    const double ecc = 0.016708634 - t * (0.000042037 + 0.0000001267 * t);
    const double m = meanAnom * Rad;
    const double centre = std::sin(m) * (1.914602 - t * (0.004817 + 0.000014 * t))
        + std::sin(2 * m) * (0.019993 - 0.000101 * t) + std::sin(3 * m) * 0.000289;
    const double omega = (125.04 - 1934.136 * t) * Rad;
    const double apparentLong = meanLong + centre - 0.00569 - 0.00478 * std::sin(omega);
    const double meanObliq = 23 + (26 + (21.448 - t * (46.815 + t * (0.00059 - t * 0.001813))) / 60) / 60;
    const double obliq = (meanObliq + 0.00256 * std::cos(omega)) * Rad;
    const double declination = std::asin(std::sin(obliq) * std::sin(apparentLong * Rad));
    const double y = std::pow(std::tan(obliq / 2), 2);
    const double l0 = meanLong * Rad;
    const double equationOfTime = 4 / Rad
        * (y * std::sin(2 * l0) - 2 * ecc * std::sin(m) + 4 * ecc * y * std::sin(m) * std::cos(2 * l0)
            - 0.5 * y * y * std::sin(4 * l0) - 1.25 * ecc * ecc * std::sin(2 * m));
    const double minutesOfDay = std::fmod(unixSeconds, 86400.0) / 60.0;
    const double trueSolar = minutesOfDay + equationOfTime + 4 * longitude;
    const double hourAngle = (trueSolar / 4 - 180) * Rad;
    const double lat = latitude * Rad;
    const double cosZenith
        = std::sin(lat) * std::sin(declination) + std::cos(lat) * std::cos(declination) * std::cos(hourAngle);
    return 90 - std::acos(std::clamp(cosZenith, -1.0, 1.0)) / Rad;
}

// The reference's four events of a local day, as SunEvent counts them: the
// sun's elevation each minute from local midnight to the next, each change
// of side pinned by halving, the first rising and the last setting kept.
std::array<int, SunEventCount> NoaaDay(
    const QDate &date, const QTimeZone &zone, double latitude, double longitude)
{
    std::array<int, SunEventCount> events;
    events.fill(-1);
    const double from = static_cast<double>(date.startOfDay(zone).toSecsSinceEpoch());
    const double to = static_cast<double>(date.addDays(1).startOfDay(zone).toSecsSinceEpoch());
    const struct {
        double horizon;
        std::size_t rise;
        std::size_t set;
    } kinds[] = { { -0.833, 0, 1 }, { -6.0, 2, 3 }, { -12.0, 4, 5 }, { -18.0, 6, 7 } };
    std::vector<double> elevations;
    for (double t = from; t < to; t += 60)
        elevations.push_back(NoaaElevation(t, latitude, longitude));
    elevations.push_back(NoaaElevation(to, latitude, longitude));
    for (const auto &kind : kinds) {
        const auto above = [&](double t) { return NoaaElevation(t, latitude, longitude) >= kind.horizon; };
        for (std::size_t i = 0; i + 1 < elevations.size(); ++i) {
            const bool rising = elevations[i] < kind.horizon;
            if ((elevations[i + 1] >= kind.horizon) != rising)
                continue;
            double lo = from + 60.0 * static_cast<double>(i);
            double hi = std::min(lo + 60, to);
            while (hi - lo > 0.1) {
                const double mid = (lo + hi) / 2;
                (above(mid) == rising ? hi : lo) = mid;
            }
            const QDateTime at = QDateTime::fromSecsSinceEpoch(std::llround(hi), zone);
            if (at.date() != date)
                continue;
            const int second = at.time().msecsSinceStartOfDay() / 1000;
            int &slot = events[rising ? kind.rise : kind.set];
            if (slot < 0 || !rising)
                slot = second;
        }
    }
    return events;
}
} // namespace

class TestSunTimes : public QObject {
    Q_OBJECT

private slots:
    void matchesReference_data()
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
        Twilight("Berlin", "2026-03-20", "04:55:00", "19:33:59", "04:13:00", "20:16:14");
        Twilight("Berlin", "2026-06-21", "02:29:24", "23:46:57", "", "");
        Twilight("Berlin", "2026-12-21", "06:48:49", "17:20:00", "06:07:01", "18:01:48");
        Twilight("Berlin", "2027-02-14", "06:09:40", "18:32:16", "05:30:13", "19:11:49");
        Twilight("New York", "2026-03-20", "06:00:05", "20:07:31", "05:27:35", "20:40:08");
        Twilight("New York", "2026-06-21", "04:08:55", "21:46:49", "03:18:31", "22:37:14");
        Twilight("New York", "2026-12-21", "06:11:04", "17:37:17", "05:37:43", "18:10:39");
        Twilight("New York", "2027-02-14", "05:51:13", "18:29:41", "05:19:29", "19:01:28");
        Twilight("Sydney", "2026-03-20", "06:03:54", "20:00:53", "05:34:27", "20:30:15");
        Twilight("Sydney", "2026-06-21", "06:00:58", "17:52:47", "05:30:30", "18:23:16");
        Twilight("Sydney", "2026-12-21", "04:35:35", "21:10:28", "03:56:15", "21:49:48");
        Twilight("Sydney", "2027-02-14", "05:31:12", "20:46:42", "04:58:29", "21:19:16");
        Twilight("Quito", "2026-03-20", "05:33:20", "19:09:08", "05:09:20", "19:33:08");
        Twilight("Quito", "2026-06-21", "05:23:36", "19:07:51", "04:57:16", "19:34:11");
        Twilight("Quito", "2026-12-21", "05:19:12", "19:04:53", "04:52:50", "19:31:14");
        Twilight("Quito", "2027-02-14", "05:38:34", "19:17:24", "05:13:53", "19:42:04");
        Twilight("Tromso", "2026-03-20", "03:27:36", "20:19:22", "01:46:19", "22:04:42");
        Twilight("Tromso", "2026-06-21", "", "", "", "");
        Twilight("Tromso", "2026-12-21", "07:46:43", "15:37:42", "06:28:19", "16:56:05");
        Twilight("Tromso", "2027-02-14", "06:01:27", "17:57:01", "04:52:18", "19:06:33");
    }

    void matchesReference()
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
                QStringLiteral("%1, reference %2")
                    .arg(QTime(0, 0).addSecs(*found).toString(), QTime(0, 0).addSecs(second).toString())));
    }

    // Every day of a year, eight places from the tropics to beyond both polar
    // circles, each in its own zone: the same events as the reference, none
    // lost where an event's time crosses midnight in universal time, none made
    // up around polar day and night.
    void everyDayOfAYear_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<QByteArray>("zone");
        QTest::newRow("Berlin") << 52.52 << 13.405 << QByteArray("Europe/Berlin");
        QTest::newRow("New York") << 40.7128 << -74.006 << QByteArray("America/New_York");
        QTest::newRow("Kathmandu") << 27.7172 << 85.324 << QByteArray("Asia/Kathmandu");
        QTest::newRow("Sydney") << -33.8688 << 151.2093 << QByteArray("Australia/Sydney");
        QTest::newRow("Reykjavik") << 64.1466 << -21.9426 << QByteArray("Atlantic/Reykjavik");
        QTest::newRow("Tromso") << 69.6492 << 18.9553 << QByteArray("Europe/Oslo");
        QTest::newRow("Longyearbyen") << 78.22 << 15.65 << QByteArray("Arctic/Longyearbyen");
        QTest::newRow("McMurdo") << -77.85 << 166.6667 << QByteArray("Antarctica/McMurdo");
    }

    void everyDayOfAYear()
    {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(QByteArray, zone);
        const ZoneScope scope(zone.constData());
        tzset();
        const QTimeZone local = QTimeZone::systemTimeZone();
        QCOMPARE(local.id(), zone);

        // Two days more at each end, to know the polar changes near the year's ends.
        constexpr int Margin = 2;
        const QDate first(2027, 1, 1);
        const int days = first.daysTo(QDate(2028, 1, 1));
        std::vector<std::array<int, SunEventCount>> reference;
        for (int d = -Margin; d < days + Margin; ++d)
            reference.push_back(NoaaDay(first.addDays(d), local, latitude, longitude));

        // Where an event starts or stops happening, the sun barely reaches
        // the horizon and a hundredth of a degree moves it by minutes.
        constexpr int NearPolarTolerance = 5 * 60;
        const char *names[] = { "sunrise", "sunset", "dawn", "dusk", "nautical dawn", "nautical dusk",
            "astronomical dawn", "astronomical dusk" };
        int events = 0;
        int worst = 0;
        int worstNearPolar = 0;
        QStringList faults;
        for (int d = 0; d < days; ++d) {
            const QDate date = first.addDays(d);
            ClockTime day;
            day.Year = static_cast<std::uint16_t>(date.year());
            day.Month = static_cast<std::uint16_t>(date.month());
            day.Day = static_cast<std::uint16_t>(date.day());
            const SunDayEvents all = SunEventSeconds({ latitude, longitude }, day, local);
            for (std::size_t e = 0; e < SunEventCount; ++e) {
                const std::optional<int> found = all[e];
                const int expected = reference[static_cast<std::size_t>(d + Margin)][e];
                bool nearPolar = false;
                for (int n = d; n < d + 2 * Margin; ++n) {
                    nearPolar = nearPolar
                        || (reference[static_cast<std::size_t>(n)][e] < 0)
                            != (reference[static_cast<std::size_t>(n + 1)][e] < 0);
                }
                const QString what = QStringLiteral("%1 %2").arg(date.toString(Qt::ISODate), names[e]);
                if ((expected >= 0) != found.has_value()) {
                    faults << QStringLiteral("%1: %2, reference %3")
                                  .arg(what, found ? QTime(0, 0).addSecs(*found).toString() : "none",
                                      expected >= 0 ? QTime(0, 0).addSecs(expected).toString() : "none");
                    continue;
                }
                if (!found)
                    continue;
                ++events;
                const int error = std::abs(*found - expected);
                (nearPolar ? worstNearPolar : worst) = std::max(nearPolar ? worstNearPolar : worst, error);
                if (error > (nearPolar ? NearPolarTolerance : Tolerance))
                    faults << QStringLiteral("%1: %2, reference %3")
                                  .arg(what, QTime(0, 0).addSecs(*found).toString(),
                                      QTime(0, 0).addSecs(expected).toString());
            }
        }
        qInfo("%s: %d events, at most %d s from the reference, %d s beside polar day or night",
            QTest::currentDataTag(), events, worst, worstNearPolar);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(TestSunTimes)
#include "tst_suntimes.moc"
