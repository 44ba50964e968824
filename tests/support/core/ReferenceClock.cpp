/*
 * Works out for one second which channels a switch table turns on or off, testing the fields of
 * its points directly against the time. SwitchSecond carries a pattern through the points in table
 * order, while ScheduledChannels only collects channels with a matching time. Neither keeps state
 * between calls.
 */
#include "ReferenceClock.h"

namespace Reference {

bool OnTimeMatches(const SwitchPoint &p, const ClockTime &time, int weekday)
{
    if (p.OnSecond != time.Second || p.OnMinute != time.Minute)
        return false;
    const bool month = p.OnMonth == time.Month || (p.OnMonth == EveryMonth && p.OffMonth == EveryMonth);
    const bool day = p.OnDay == weekday || (p.OnDay == EveryDay && p.OffDay == EveryDay);
    const bool hour = p.OnHour == time.Hour || (p.OnHour == EveryHour && p.OffHour == EveryHour);
    return month && day && hour;
}

bool OffTimeMatches(const SwitchPoint &p, const ClockTime &time, int weekday)
{
    if (p.OffSecond != time.Second || p.OffMinute != time.Minute)
        return false;
    // Unlike in the on-test, a wildcard here counts whatever the on-time holds.
    const bool month = p.OffMonth == time.Month || p.OffMonth == EveryMonth;
    const bool day = p.OffDay == weekday || p.OffDay == EveryDay;
    const bool hour = p.OffHour == time.Hour || p.OffHour == EveryHour;
    return month && day && hour;
}

std::uint8_t SwitchSecond(const SwitchTable &table, std::uint8_t pattern, const ClockTime &time, int weekday,
    const std::function<void(std::uint8_t)> &switched)
{
    for (int c = 0; c < ChannelCount; ++c) {
        const auto bit = static_cast<std::uint8_t>(1u << c);
        for (const SwitchPoint &point : table.Channels[c]) {
            if (IsEmpty(point))
                continue;
            if (OnTimeMatches(point, time, weekday)) {
                pattern |= bit;
                if (switched)
                    switched(pattern);
            }
            // Tests the pattern just changed above: a point with equal on and off times takes
            // channel 0 from 0 to 1 and back to 0, with two calls of switched.
            if ((pattern & bit) && OffTimeMatches(point, time, weekday)) {
                pattern &= static_cast<std::uint8_t>(~bit);
                if (switched)
                    switched(pattern);
            }
        }
    }
    return pattern;
}

std::uint8_t ScheduledChannels(const SwitchTable &table, const ClockTime &time, int weekday)
{
    std::uint8_t channels = 0;
    for (int c = 0; c < ChannelCount; ++c) {
        for (const SwitchPoint &point : table.Channels[c]) {
            if (!IsEmpty(point)
                && (OnTimeMatches(point, time, weekday) || OffTimeMatches(point, time, weekday))) {
                channels |= static_cast<std::uint8_t>(1u << c);
                // One matching point settles the channel.
                break;
            }
        }
    }
    return channels;
}

} // namespace Reference
