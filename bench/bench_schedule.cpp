// The schedule of the switch clock with a full table (255 fixed points a
// channel) and 64 sun points a channel in Berlin: the state at a start and
// the next 100 switchings, each with a schedule that has worked out nothing
// yet. "spread": points over every month and weekday; "far": all in the
// month after now, so that each channel looks back most of a year. "plans":
// a year of day plans.

#include "BenchSupport.h"
#include "swclock/core/LocalClock.h"
#include "swclock/core/Schedule.h"
#include "swclock/core/SchedulePreview.h"

#include <QElapsedTimer>
#include <cstdio>
#include <string_view>
#include <vector>

namespace {
constexpr int Runs = 20;
constexpr int SunPointsPerChannel = 64;

std::uint16_t U16(int v)
{
    return static_cast<std::uint16_t>(v);
}

struct Setup {
    SwitchTable Table;
    ClockExtras Extras;
};

Setup Make(const ClockTime &now, bool far)
{
    Setup s;
    const int nextMonth = now.Month % 12 + 1;
    for (int c = 0; c < ChannelCount; ++c) {
        for (int k = 0; k < MaxPointCount; ++k) {
            SwitchPoint p;
            p.OnMonth = U16(far ? nextMonth : (now.Month + k + c) % 12 + 1);
            p.OnDay = U16(k % 7 + 1);
            p.OnHour = U16(k % 24);
            p.OnMinute = U16((k * 7) % 60);
            p.OnSecond = U16((k * 13 + c) % 60);
            p.OffMonth = U16(far ? nextMonth : (now.Month + k + c + 5) % 12 + 1);
            p.OffDay = U16((k + 3) % 7 + 1);
            p.OffHour = U16((k + 12) % 24);
            p.OffMinute = U16((k * 11) % 60);
            p.OffSecond = U16((k * 17 + c) % 60);
            s.Table.Channels[c].push_back(p);
        }
        for (int k = 0; k < SunPointsPerChannel; ++k) {
            SunPoint p;
            p.Channel = c;
            p.On = { static_cast<SunEvent>(k % 4), (k * 60) % 3600 - 1800 };
            p.Off = k % 3 == 0 ? SunTime::Clock(22 * 3600 + k * 10)
                               : SunTime { static_cast<SunEvent>((k + 1) % 4), (k * 90) % 7200 };
            p.Weekdays = static_cast<std::uint8_t>(1u << (k % 7));
            p.Months = far ? static_cast<std::uint16_t>(1u << (nextMonth - 1))
                           : static_cast<std::uint16_t>(1u << ((k + c) % 12));
            s.Extras.Sun.push_back(p);
        }
        s.Extras.RandomMinutes[static_cast<std::size_t>(c)] = c * 3;
    }
    s.Extras.Where = Location { 52.52, 13.405 };
    s.Extras.Holidays.push_back({ { 0, 12, 24 }, { 0, 1, 6 }, true, 0x0f, 0 });
    s.Extras.Seed = 0xbe4c;
    return s;
}

void Measure(const char *name, const Setup &s, const ClockTime &now, const QTimeZone &zone)
{
    std::vector<double> state;
    std::vector<double> next;
    std::uint8_t pattern = 0;
    std::size_t found = 0;
    for (int i = 0; i < Runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        {
            const Schedule schedule(s.Table, s.Extras, zone);
            pattern = schedule.StateBefore(now);
        }
        state.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        {
            const Schedule schedule(s.Table, s.Extras, zone);
            found = NextSwitchings(schedule, now, 100).size();
        }
        next.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    const Sample a(state);
    const Sample b(next);
    std::printf("%s: state at start median %.2f ms, max %.2f ms (pattern 0x%02x); "
                "next 100 switchings median %.2f ms, max %.2f ms (%zu found)\n",
        name, a.Median(), a.Max(), pattern, b.Median(), b.Max(), found);
}
// Day plans of a year from a schedule that has worked out nothing yet: each
// day's sun events are worked out once, for all the channels.
void MeasurePlans(const char *name, const Setup &s, const ClockTime &now, const QTimeZone &zone)
{
    constexpr int Days = 365;
    const std::int64_t first = DaysFromCivil(now.Year, now.Month, now.Day);
    std::vector<double> rates;
    std::size_t switchings = 0;
    for (int i = 0; i < Runs / 4; ++i) {
        QElapsedTimer timer;
        timer.start();
        const Schedule schedule(s.Table, s.Extras, zone);
        switchings = 0;
        for (int d = 0; d < Days; ++d) {
            for (const auto &channel : schedule.Day(first + d).Channels)
                switchings += channel.size();
        }
        rates.push_back(Days / (static_cast<double>(timer.nsecsElapsed()) / 1e9));
    }
    const Sample r(rates);
    std::printf("%s: day plans median %.0f a second (%zu switchings a year)\n", name, r.Median(), switchings);
}
} // namespace

int main(int argc, char **argv)
{
    qputenv("TZ", "Europe/Berlin");
    const QTimeZone zone("Europe/Berlin");
    const ClockTime now = SystemLocalClock().Now().Time;
    const std::string_view only = argc > 1 ? argv[1] : "";
    std::printf("%d fixed and %d sun points a channel, Berlin, %d runs each\n", MaxPointCount,
        SunPointsPerChannel, Runs);
    if (only.empty() || only == "spread")
        Measure("spread", Make(now, false), now, zone);
    if (only.empty() || only == "far")
        Measure("far", Make(now, true), now, zone);
    if (only.empty() || only == "plans")
        MeasurePlans("plans", Make(now, false), now, zone);
    return 0;
}
