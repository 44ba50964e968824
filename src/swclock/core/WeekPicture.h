#pragma once

#include "swclock/core/ChannelNames.h"
#include "swclock/core/SchedulePreview.h"

#include <QString>
#include <array>
#include <optional>
#include <vector>

// The week ahead as an SVG picture: a row per channel, the days side by side,
// a bar for every time a channel is on, and a line at now when now is in the
// picture. Every bar carries its start and end to the second (a title for
// hovering, data-start and data-end for a page to show on a tap). The
// picture scales with its width; it needs no outside resource.
QString WeekSvg(const std::vector<OnInterval> &intervals, const ClockTime &firstDay, int days,
    const std::array<QString, ChannelCount> &names, const std::optional<ClockTime> &now);
