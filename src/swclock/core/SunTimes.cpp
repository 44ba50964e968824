#include "swclock/core/SunTimes.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <libnova/precession.h>
#include <libnova/sidereal_time.h>
#include <libnova/solar.h>
#include <numbers>
#include <vector>

namespace {
constexpr double UnixEpochJulianDay = 2440587.5;
constexpr double StandardHorizon = -0.8333; // upper edge, standard refraction
constexpr double CivilHorizon = -6.0;
constexpr double NauticalHorizon = -12.0;
constexpr double AstronomicalHorizon = -18.0;
constexpr double Radian = std::numbers::pi / 180.0;
// The sun's altitude is looked at every ten minutes: it cannot cross the
// horizon twice in that time except where it grazes it, which the turning
// points catch.
constexpr double SampleStep = 600.0;
// A local day is found inside its UTC neighbourhood with this margin, so that
// a change of summer time at either end is inside.
constexpr std::int64_t DayMargin = 2 * 3600;
// Crossings are pinned down to this many seconds, well inside a second.
constexpr double Precision = 0.05;

// The library's solar position is referred to the equinox of J2000; the
// hour angle goes by the equinox of the date, some 50 arc seconds a year
// apart (about 1.5 minutes of sunrise by 2026), so it is precessed first.
ln_equ_posn SunOfDate(double julianDay)
{
    ln_equ_posn j2000 {};
    ln_get_solar_equ_coords(julianDay, &j2000);
    ln_equ_posn position {};
    ln_get_equ_prec(&j2000, julianDay, &position);
    return position;
}

double JulianDayOf(double unixSeconds)
{
    return UnixEpochJulianDay + unixSeconds / SecondsPerDay;
}

// The sun's altitude over one stretch of a day and a half. Its right
// ascension and declination move less than a degree a day and smoothly, so
// three positions of the ephemeris and a parabola through them stand for the
// hundreds of times the search asks; the earth's turning is reckoned anew.
class SunPath {
public:
    SunPath(const Location &where, double from, double to)
        : from_(from)
        , span_(to - from)
        , sinLatitude_(std::sin(where.Latitude * Radian))
        , cosLatitude_(std::cos(where.Latitude * Radian))
        , longitude_(where.Longitude)
    {
        const double mid = from + span_ / 2;
        const ln_equ_posn a = SunOfDate(JulianDayOf(from));
        const ln_equ_posn b = SunOfDate(JulianDayOf(mid));
        const ln_equ_posn c = SunOfDate(JulianDayOf(to));
        // Right ascension is continued across 360 degrees so the parabola sees no jump.
        const auto near = [](double angle, double reference) {
            return angle + 360.0 * std::round((reference - angle) / 360.0);
        };
        const double raB = near(b.ra, a.ra);
        Fit(a.ra, raB, near(c.ra, raB), ra_);
        Fit(a.dec, b.dec, c.dec, dec_);
        const double midDay = JulianDayOf(mid);
        nutation_ = (ln_get_apparent_sidereal_time(midDay) - ln_get_mean_sidereal_time(midDay)) * 15.0;
    }

    double Altitude(double unixSeconds) const
    {
        const double x = (unixSeconds - from_) / span_;
        const double ra = ra_[0] + x * (ra_[1] + x * ra_[2]);
        const double dec = (dec_[0] + x * (dec_[1] + x * dec_[2])) * Radian;
        const double sidereal = ln_get_mean_sidereal_time(JulianDayOf(unixSeconds)) * 15.0 + nutation_;
        const double hourAngle = (sidereal + longitude_ - ra) * Radian;
        const double sinAltitude
            = sinLatitude_ * std::sin(dec) + cosLatitude_ * std::cos(dec) * std::cos(hourAngle);
        return std::asin(std::clamp(sinAltitude, -1.0, 1.0)) / Radian;
    }

private:
    // The parabola k0 + k1 x + k2 x^2 through (0, a), (1/2, b), (1, c).
    static void Fit(double a, double b, double c, double (&k)[3])
    {
        k[0] = a;
        k[1] = 4 * b - 3 * a - c;
        k[2] = 2 * (a + c) - 4 * b;
    }

    double from_;
    double span_;
    double sinLatitude_;
    double cosLatitude_;
    double longitude_;
    double ra_[3] {};
    double dec_[3] {};
    double nutation_ = 0;
};

struct Crossing {
    double At = 0;
    bool Rising = false;
};

// Where f changes sign between a and b (f(a) < 0 <= f(b) or the reverse).
template <typename F> double Bisect(F f, double a, double b)
{
    const bool risingAtA = f(a) < 0;
    while (b - a > Precision) {
        const double m = (a + b) / 2;
        if ((f(m) < 0) == risingAtA)
            a = m;
        else
            b = m;
    }
    return (a + b) / 2;
}

// The turning point of f in (a, b), for a maximum (sign 1) or a minimum (-1).
template <typename F> double Turn(F f, double a, double b, double sign)
{
    constexpr double Golden = 0.6180339887498949;
    double x1 = b - Golden * (b - a);
    double x2 = a + Golden * (b - a);
    double f1 = sign * f(x1);
    double f2 = sign * f(x2);
    while (b - a > Precision) {
        if (f1 < f2) {
            a = x1;
            x1 = x2;
            f1 = f2;
            x2 = a + Golden * (b - a);
            f2 = sign * f(x2);
        } else {
            b = x2;
            x2 = x1;
            f2 = f1;
            x1 = b - Golden * (b - a);
            f1 = sign * f(x1);
        }
    }
    return (a + b) / 2;
}

// Every time the altitude passes horizon between the samples' ends.
std::vector<Crossing> Crossings(const SunPath &path, const std::vector<double> &times,
    const std::vector<double> &altitudes, double horizon)
{
    const auto f = [&](double t) { return path.Altitude(t) - horizon; };
    std::vector<Crossing> found;
    const auto between = [&](double a, double b) {
        const double fa = f(a);
        if ((fa < 0) != (f(b) < 0))
            found.push_back({ Bisect(f, a, b), fa < 0 });
    };
    for (std::size_t i = 0; i + 1 < times.size(); ++i) {
        const double a = times[i];
        const double b = times[i + 1];
        const double fa = altitudes[i] - horizon;
        const double fb = altitudes[i + 1] - horizon;
        // A sun that only grazes the horizon comes back within one step: its
        // turning point, where the samples turn, tells whether it crossed.
        if (i > 0 && i + 2 < times.size()) {
            const double before = altitudes[i - 1];
            const double after = altitudes[i + 2];
            const bool peak = altitudes[i] >= before && altitudes[i + 1] >= after;
            const bool dip = altitudes[i] <= before && altitudes[i + 1] <= after;
            if ((peak || dip) && (fa < 0) == (fb < 0)) {
                const double lo = times[i - 1];
                const double hi = times[i + 2];
                const double turn = Turn(f, lo, hi, peak ? 1.0 : -1.0);
                if ((f(turn) < 0) != (fa < 0) && turn > a && turn < b) {
                    between(a, turn);
                    between(turn, b);
                    continue;
                }
            }
        }
        if ((fa < 0) != (fb < 0))
            found.push_back({ Bisect(f, a, b), fa < 0 });
    }
    return found;
}

std::int64_t OffsetAt(std::int64_t utc, const QTimeZone &zone)
{
    return zone.isValid() ? zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(utc, QTimeZone::utc())) : 0;
}
} // namespace

SunDayEvents SunEventSeconds(const Location &where, const ClockTime &date, const QTimeZone &zone)
{
    const std::int64_t day = DaysFromCivil(date.Year, date.Month, date.Day);
    const std::int64_t wallStart = day * SecondsPerDay;
    // The local day's ends in universal time, widened by a margin that
    // covers an offset changing within the day; the events are then kept by
    // their wall time.
    const std::int64_t offset = OffsetAt(wallStart - OffsetAt(wallStart, zone), zone);
    const double from = static_cast<double>(wallStart - offset - DayMargin);
    const double to = static_cast<double>(wallStart + SecondsPerDay - offset + DayMargin);
    const SunPath path(where, from, to);

    std::vector<double> times;
    std::vector<double> altitudes;
    for (double t = from;; t += SampleStep) {
        const double at = std::min(t, to);
        times.push_back(at);
        altitudes.push_back(path.Altitude(at));
        if (at >= to)
            break;
    }

    SunDayEvents events;
    const std::int64_t wallEnd = wallStart + SecondsPerDay;
    const double dayStart = static_cast<double>(wallStart - offset);
    const double dayEnd = static_cast<double>(wallEnd - OffsetAt(wallEnd - offset, zone));
    const auto keep = [&](double horizon, SunEvent rising, SunEvent setting) {
        for (const Crossing &c : Crossings(path, times, altitudes, horizon)) {
            const auto utc = static_cast<std::int64_t>(std::llround(c.At));
            const std::int64_t wall = utc + OffsetAt(utc, zone);
            if (wall < wallStart || wall >= wallStart + SecondsPerDay)
                continue;
            const int second = static_cast<int>(wall - wallStart);
            auto &slot = events[static_cast<std::size_t>(c.Rising ? rising : setting)];
            if (!slot || (c.Rising ? second < *slot : second > *slot))
                slot = second;
        }
        // A rising that does not happen is still to come while the sun is
        // below at the day's start; a setting, while it is above at its end.
        if (!events[static_cast<std::size_t>(rising)] && path.Altitude(dayStart) < horizon)
            events.Later |= static_cast<std::uint8_t>(1u << static_cast<unsigned>(rising));
        if (!events[static_cast<std::size_t>(setting)] && path.Altitude(dayEnd) >= horizon)
            events.Later |= static_cast<std::uint8_t>(1u << static_cast<unsigned>(setting));
    };
    keep(StandardHorizon, SunEvent::Sunrise, SunEvent::Sunset);
    keep(CivilHorizon, SunEvent::Dawn, SunEvent::Dusk);
    keep(NauticalHorizon, SunEvent::NauticalDawn, SunEvent::NauticalDusk);
    keep(AstronomicalHorizon, SunEvent::AstronomicalDawn, SunEvent::AstronomicalDusk);
    return events;
}

std::optional<int> SunEventSecond(
    SunEvent event, const Location &where, const ClockTime &date, const QTimeZone &zone)
{
    return SunEventSeconds(where, date, zone)[static_cast<std::size_t>(event)];
}

const char *SunEventName(SunEvent event)
{
    switch (event) {
    case SunEvent::Sunrise:
        return "sunrise";
    case SunEvent::Sunset:
        return "sunset";
    case SunEvent::Dawn:
        return "dawn";
    case SunEvent::Dusk:
        return "dusk";
    case SunEvent::NauticalDawn:
        return "nautical-dawn";
    case SunEvent::NauticalDusk:
        return "nautical-dusk";
    case SunEvent::AstronomicalDawn:
        return "astronomical-dawn";
    case SunEvent::AstronomicalDusk:
        return "astronomical-dusk";
    }
    return "";
}
