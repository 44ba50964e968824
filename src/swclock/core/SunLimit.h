#pragma once

#include "swclock/core/SunTime.h"

#include <cstdint>
#include <optional>

// Bounds on the clock time a sun event gives, seconds of the day 0..86399
// ("sunset, but not before 17:00"). Where the event does not happen that
// day, the bound on the side the sun stays on stands in for it: in the
// polar night sunset has long passed and sunrise never comes.
struct SunLimit {
    std::optional<int> Earliest;
    std::optional<int> Latest;

    bool operator==(const SunLimit &) const = default;
};

// Why a limit cannot go with its end (on a clock time, or earliest after
// latest); empty when it can. name is "on" or "off".
QString SunLimitProblem(const SunTime &end, const SunLimit &limit, const char *name);
// The second of the day a limited event gives: the event's second (possibly
// outside the day for a large offset) held within the limit, or the limit
// that stands in for an event that does not happen (later: it would come
// after the day). Nothing where neither is there.
std::optional<std::int64_t> LimitedEventSecond(
    std::optional<int> event, int offset, bool later, const SunLimit &limit);
