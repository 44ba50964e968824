#include "swclock/core/SunTimes.h"

#include <QDateTime>
#include <cmath>
#include <libnova/precession.h>
#include <libnova/rise_set.h>
#include <libnova/solar.h>

namespace {
constexpr double UnixEpochJulianDay = 2440587.5;
constexpr double StandardHorizon = -0.8333; // upper edge, standard refraction
constexpr double CivilHorizon = -6.0;

bool Rising(SunEvent event)
{
    return event == SunEvent::Sunrise || event == SunEvent::Dawn;
}

// The library's solar position is referred to the equinox of J2000; rising
// and setting go by the equinox of the date, some 50 arc seconds a year
// apart (about 1.5 minutes of sunrise by 2026), so it is precessed first.
void SunOfDate(double julianDay, ln_equ_posn *position)
{
    ln_equ_posn j2000 {};
    ln_get_solar_equ_coords(julianDay, &j2000);
    ln_get_equ_prec(&j2000, julianDay, position);
}

// Wall seconds (WallSeconds counting) of the local time of an instant.
std::int64_t WallSecondsAt(double julianDay, const QTimeZone &zone)
{
    const auto utc
        = static_cast<std::int64_t>(std::llround((julianDay - UnixEpochJulianDay) * SecondsPerDay));
    const int offset
        = zone.isValid() ? zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(utc, QTimeZone::utc())) : 0;
    return utc + offset;
}
} // namespace

std::optional<int> SunEventSecond(
    SunEvent event, const Location &where, const ClockTime &date, const QTimeZone &zone)
{
    const std::int64_t day = DaysFromCivil(date.Year, date.Month, date.Day);
    ln_lnlat_posn observer { where.Longitude, where.Latitude };
    const double horizon
        = event == SunEvent::Sunrise || event == SunEvent::Sunset ? StandardHorizon : CivilHorizon;
    // The library reckons by days of universal time; a local day overlaps
    // up to three of them, so each is asked and the events kept that fall
    // on the local day: the first of a rising, the last of a setting, for
    // the few days near the poles that see two.
    std::optional<int> found;
    for (std::int64_t utcDay = day - 1; utcDay <= day + 1; ++utcDay) {
        ln_rst_time rst {};
        const double julianDay = UnixEpochJulianDay + static_cast<double>(utcDay);
        if (ln_get_body_rst_horizon(julianDay, &observer, SunOfDate, horizon, &rst) != 0)
            continue;
        const std::int64_t wall = WallSecondsAt(Rising(event) ? rst.rise : rst.set, zone);
        if (wall < day * SecondsPerDay || wall >= (day + 1) * SecondsPerDay)
            continue;
        const int second = static_cast<int>(wall - day * SecondsPerDay);
        if (!found || (Rising(event) ? second < *found : second > *found))
            found = second;
    }
    return found;
}
