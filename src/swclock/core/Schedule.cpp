#include "swclock/core/Schedule.h"

#include "swclock/core/SunTimes.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace {
constexpr int Any = -1;
// Worked-out days kept: the runner needs two, a week preview seven.
constexpr std::size_t KeptDays = 16;
constexpr std::size_t KeptSunDays = 1024;

std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    const std::int64_t q = a / b;
    return q * b > a ? q - 1 : q;
}

std::uint64_t SplitMix(std::uint64_t x)
{
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// The second of its day a sun point's time gives, before or after the day
// for a large offset; nothing where its event does not happen that day and
// no limit stands in for it.
std::optional<std::int64_t> PointSecond(const SunTime &t, const SunLimit &limit, const SunDayEvents &events)
{
    if (const auto event = t.Event) {
        const auto index = static_cast<std::size_t>(*event);
        return LimitedEventSecond(events[index], t.Seconds, (events.Later >> index) & 1u, limit);
    }
    if (t.Seconds >= 0 && t.Seconds < SecondsPerDay)
        return t.Seconds;
    return std::nullopt;
}

// One switching before the net of its second is taken: the later in Order
// wins within a second.
struct Op {
    std::int32_t Second = 0;
    std::uint32_t Order = 0;
    bool On = false;
};
} // namespace

const ClockExtras &Schedule::NoExtras()
{
    static const ClockExtras none;
    return none;
}

Schedule::Schedule(const SwitchTable &table, const ClockExtras &extras, QTimeZone zone)
    : table_(table)
    , extras_(extras)
    , zone_(std::move(zone))
{
    Rebuild();
}

void Schedule::Refresh() const
{
    if (table_ != tableSeen_ || extras_ != extrasSeen_)
        Rebuild();
}

void Schedule::Rebuild() const
{
    tableSeen_ = table_;
    extrasSeen_ = extras_;
    days_.clear();
    sun_.clear();
    sameDay_.clear();
    switchable_ = 0;
    // A test whose fields no second can meet is dropped here, so that the
    // day plans need not check the ranges again.
    const auto checked = [](const TimeTest &t, int minute, int second) -> std::optional<TimeTest> {
        const auto inRange = [](int v, int low, int high) { return v == Any || (v >= low && v <= high); };
        if (!inRange(t.Month, 1, 12) || !inRange(t.Weekday, 1, 7) || !inRange(t.Hour, 0, 23) || minute > 59
            || second > 59)
            return std::nullopt;
        TimeTest test = t;
        test.TimeOfHour = minute * 60 + second;
        return test;
    };
    for (int c = 0; c < ChannelCount; ++c) {
        auto &tests = tests_[static_cast<std::size_t>(c)];
        tests.clear();
        for (const SwitchPoint &p : table_.Channels[static_cast<std::size_t>(c)]) {
            PointTests point;
            if (!IsEmpty(p)) {
                // The on-time's wildcards count only where the off-time has the same.
                TimeTest on;
                on.Month = p.OnMonth == EveryMonth && p.OffMonth == EveryMonth ? Any : p.OnMonth;
                on.Weekday = p.OnDay == EveryDay && p.OffDay == EveryDay ? Any : p.OnDay;
                on.Hour = p.OnHour == EveryHour && p.OffHour == EveryHour ? Any : p.OnHour;
                point.On = checked(on, p.OnMinute, p.OnSecond);
                TimeTest off;
                off.Month = p.OffMonth == EveryMonth ? Any : p.OffMonth;
                off.Weekday = p.OffDay == EveryDay ? Any : p.OffDay;
                off.Hour = p.OffHour == EveryHour ? Any : p.OffHour;
                point.Off = checked(off, p.OffMinute, p.OffSecond);
            }
            if (point.On || point.Off)
                switchable_ |= static_cast<std::uint8_t>(1u << c);
            tests.push_back(point);
        }
    }
    if (extras_.Where) {
        for (const SunPoint &p : extras_.Sun) {
            if (p.Channel >= 0 && p.Channel < ChannelCount)
                switchable_ |= static_cast<std::uint8_t>(1u << p.Channel);
        }
    }
    // A holiday that keeps a channel off switches it off.
    for (const Holiday &h : extras_.Holidays) {
        if (h.Like == 0)
            switchable_ |= h.Channels;
    }
}

std::array<int, ChannelCount> Schedule::HolidayLike(std::int64_t day) const
{
    std::array<int, ChannelCount> like;
    like.fill(-1);
    if (extras_.Holidays.empty())
        return like;
    const ClockTime date = CivilFromDays(day);
    std::uint8_t open = 0xff;
    for (const Holiday &h : extras_.Holidays) {
        const std::uint8_t channels = h.Channels & open;
        if (channels == 0 || !h.Covers(date))
            continue;
        for (int c = 0; c < ChannelCount; ++c) {
            if (channels & (1u << c))
                like[static_cast<std::size_t>(c)] = h.Like;
        }
        open &= static_cast<std::uint8_t>(~channels);
    }
    return like;
}

const Schedule::SunDay &Schedule::SunEvents(std::int64_t day) const
{
    if (const auto it = sun_.find(day); it != sun_.end())
        return it->second;
    if (sun_.size() >= KeptSunDays)
        sun_.clear();
    // The sun's path is worked out only where some point asks for an event.
    const bool wanted = std::any_of(extras_.Sun.begin(), extras_.Sun.end(),
        [](const SunPoint &p) { return p.On.Event.has_value() || p.Off.Event.has_value(); });
    const SunDay events = wanted ? SunEventSeconds(*extras_.Where, CivilFromDays(day), zone_) : SunDay {};
    return sun_.emplace(day, events).first->second;
}

bool Schedule::SameDayPoint(std::size_t point, int year) const
{
    auto &kinds = sameDay_[year];
    if (kinds.empty()) {
        // At the March equinox every place but the poles sees the sun rise
        // and set: a point whose on comes before its off then switches
        // within a day; one whose on comes after runs overnight.
        const SunDay events = SunEvents(DaysFromCivil(year, 3, 20));
        for (const SunPoint &p : extras_.Sun) {
            const auto on = PointSecond(p.On, p.OnLimit, events);
            const auto off = PointSecond(p.Off, p.OffLimit, events);
            kinds.push_back(on && off && *on < *off);
        }
    }
    return kinds[point];
}

std::vector<PlannedSwitch> Schedule::BuildChannel(int channel, std::int64_t day) const
{
    std::vector<PlannedSwitch> list;
    const auto likeOf
        = [this, channel](std::int64_t d) { return HolidayLike(d)[static_cast<std::size_t>(channel)]; };
    const int like = likeOf(day);
    if (like == 0) {
        list.push_back({ 0, false });
        return list;
    }
    const ClockTime date = CivilFromDays(day);
    const int weekday = like > 0 ? like : WeekdayOf(date.Year, date.Month, date.Day);

    std::vector<Op> ops;
    std::uint32_t order = 0;
    const auto addFixed = [&](const std::optional<TimeTest> &test, bool on) {
        const std::uint32_t o = order++;
        if (!test || (test->Month != Any && test->Month != date.Month)
            || (test->Weekday != Any && test->Weekday != weekday))
            return;
        if (test->Hour != Any) {
            ops.push_back({ test->Hour * 3600 + test->TimeOfHour, o, on });
            return;
        }
        for (int hour = 0; hour < 24; ++hour)
            ops.push_back({ hour * 3600 + test->TimeOfHour, o, on });
    };
    for (const PointTests &p : tests_[static_cast<std::size_t>(channel)]) {
        addFixed(p.On, true);
        addFixed(p.Off, false);
    }

    if (extras_.Where) {
        // A sun point belongs to the day it is worked out for; what it gives
        // outside that day falls into the neighbour at the same wall second.
        for (std::int64_t from = day - 1; from <= day + 1; ++from) {
            const int fromLike = from == day ? like : likeOf(from);
            if (fromLike == 0)
                continue;
            const ClockTime fromDate = from == day ? date : CivilFromDays(from);
            const int fromWeekday
                = fromLike > 0 ? fromLike : WeekdayOf(fromDate.Year, fromDate.Month, fromDate.Day);
            const std::int64_t shift = (from - day) * SecondsPerDay;
            // Worked out only once a point applies that day: most look-backs pass
            // over days none of them does.
            std::optional<SunDay> events;
            for (std::size_t k = 0; k < extras_.Sun.size(); ++k) {
                const SunPoint &p = extras_.Sun[k];
                if (p.Channel != channel || !(p.Weekdays & (1u << (fromWeekday - 1)))
                    || !(p.Months & (1u << (fromDate.Month - 1))))
                    continue;
                if (!events)
                    events = SunEvents(from);
                const std::optional<std::int64_t> onAt = PointSecond(p.On, p.OnLimit, *events);
                const std::optional<std::int64_t> offAt = PointSecond(p.Off, p.OffLimit, *events);
                // A same-day point that would switch on at or after its off,
                // or with no off to end it, would hold the channel a whole
                // day: it rests that day instead.
                if (SameDayPoint(k, fromDate.Year) && (!offAt || (onAt && *onAt >= *offAt)))
                    continue;
                for (const bool on : { true, false }) {
                    const std::optional<std::int64_t> at = on ? onAt : offAt;
                    if (!at)
                        continue;
                    const std::int64_t second = *at + shift;
                    if (second < 0 || second >= SecondsPerDay)
                        continue;
                    // After every fixed point, in file order, on before off.
                    const auto o = static_cast<std::uint32_t>(
                        (1u << 24) + k * 8 + (on ? 0 : 4) + static_cast<std::uint32_t>(from - day + 1));
                    ops.push_back({ static_cast<std::int32_t>(second), o, on });
                }
            }
        }
    }

    std::sort(ops.begin(), ops.end(),
        [](const Op &a, const Op &b) { return std::tie(a.Second, a.Order) < std::tie(b.Second, b.Order); });
    for (const Op &op : ops) {
        if (!list.empty() && list.back().Second == op.Second)
            list.back().On = op.On;
        else
            list.push_back({ op.Second, op.On });
    }
    Shift(channel, day, list);
    return list;
}

void Schedule::Shift(int channel, std::int64_t day, std::vector<PlannedSwitch> &list) const
{
    const int minutes = extras_.RandomMinutes[static_cast<std::size_t>(channel)];
    if (minutes <= 0 || list.empty())
        return;
    const std::int64_t span = 60 * static_cast<std::int64_t>(minutes);
    const std::uint64_t base = SplitMix(SplitMix(extras_.Seed) ^ static_cast<std::uint64_t>(channel));
    const std::uint64_t dayBase = SplitMix(base ^ static_cast<std::uint64_t>(day));
    const std::vector<PlannedSwitch> original = list;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::uint64_t r = SplitMix(dayBase ^ static_cast<std::uint64_t>(i));
        const std::int64_t move
            = static_cast<std::int64_t>(r % static_cast<std::uint64_t>(2 * span + 1)) - span;
        const std::int64_t s = original[i].Second;
        // Each stays in its half of the way to its neighbours, so none
        // passes another and the order of the day stays as planned.
        const std::int64_t low = i == 0 ? 0 : FloorDiv(original[i - 1].Second + s, 2) + 1;
        const std::int64_t high
            = i + 1 == original.size() ? SecondsPerDay - 1 : FloorDiv(s + original[i + 1].Second, 2);
        list[i].Second = static_cast<std::int32_t>(std::clamp(s + move, low, high));
    }
}

const DayPlan &Schedule::Day(std::int64_t day) const
{
    if (const auto it = days_.find(day); it != days_.end()) {
        it->second.Used = ++uses_;
        return it->second.Plan;
    }
    if (days_.size() >= KeptDays) {
        const auto oldest = std::min_element(days_.begin(), days_.end(),
            [](const auto &a, const auto &b) { return a.second.Used < b.second.Used; });
        days_.erase(oldest);
    }
    CachedDay &cached = days_[day];
    cached.Used = ++uses_;
    for (int c = 0; c < ChannelCount; ++c) {
        if (switchable_ & (1u << c))
            cached.Plan.Channels[static_cast<std::size_t>(c)] = BuildChannel(c, day);
    }
    return cached.Plan;
}

Schedule::SecondResult Schedule::SwitchSecond(std::uint8_t pattern, const ClockTime &second) const
{
    SecondResult result { pattern, 0 };
    if (!switchable_)
        return result;
    const DayPlan &plan = Day(DaysFromCivil(second.Year, second.Month, second.Day));
    const int s = second.Hour * 3600 + second.Minute * 60 + second.Second;
    for (int c = 0; c < ChannelCount; ++c) {
        const auto &list = plan.Channels[static_cast<std::size_t>(c)];
        const auto it = std::lower_bound(
            list.begin(), list.end(), s, [](const PlannedSwitch &p, int v) { return p.Second < v; });
        if (it == list.end() || it->Second != s)
            continue;
        const auto bit = static_cast<std::uint8_t>(1u << c);
        result.Scheduled |= bit;
        result.Pattern = it->On ? (result.Pattern | bit) : (result.Pattern & static_cast<std::uint8_t>(~bit));
    }
    return result;
}

TStateAcross Schedule::StateAcross(std::uint8_t pattern, const ClockTime &from, const ClockTime &to) const
{
    TStateAcross result { pattern, 0 };
    const std::int64_t floor = WallSeconds(from);
    const std::int64_t limit = WallSeconds(to);
    if (limit <= floor || !switchable_)
        return result;
    const std::int64_t lastDay = FloorDiv(limit - 1, SecondsPerDay);
    const std::int64_t firstDay = FloorDiv(floor, SecondsPerDay);
    std::uint8_t open = switchable_;
    for (std::int64_t day = lastDay; day >= firstDay && open; --day) {
        const std::int64_t dayStart = day * SecondsPerDay;
        // The days next to now are those the runner asks for again; older
        // ones are worked out only for the channels still open, and not kept.
        const bool near = day >= lastDay - 1;
        const DayPlan *plan = near ? &Day(day) : nullptr;
        for (int c = 0; c < ChannelCount; ++c) {
            const auto bit = static_cast<std::uint8_t>(1u << c);
            if (!(open & bit))
                continue;
            std::vector<PlannedSwitch> own;
            if (!plan)
                own = BuildChannel(c, day);
            const auto &list = plan ? plan->Channels[static_cast<std::size_t>(c)] : own;
            for (auto it = list.rbegin(); it != list.rend(); ++it) {
                const std::int64_t at = dayStart + it->Second;
                if (at >= limit)
                    continue;
                if (at >= floor) {
                    result.Pattern = it->On ? (result.Pattern | bit)
                                            : (result.Pattern & static_cast<std::uint8_t>(~bit));
                    result.Switched |= bit;
                }
                open &= static_cast<std::uint8_t>(~bit);
                break;
            }
        }
    }
    return result;
}

std::uint8_t Schedule::StateBefore(const ClockTime &second) const
{
    const ClockTime from = FromWallSeconds(WallSeconds(second) - LookBackDays * SecondsPerDay);
    return StateAcross(0, from, second).Pattern;
}
