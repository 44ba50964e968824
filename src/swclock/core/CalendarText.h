#pragma once

#include "swclock/core/ClockExtras.h"

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

// The calendar's words in the extras file and on the command line: sets of
// weekdays and of months, a weekday's name and a holiday's date, each read
// strictly (nothing when the text is not one of them).

// "mon-fri", "sat,sun", "mon,wed-fri"; a range may run across the week's end
// ("fri-mon"). Never empty.
std::optional<std::uint8_t> ParseWeekdays(QStringView text);
QString FormatWeekdays(std::uint8_t weekdays);
// "1-3,10-12", "11-2". Never empty.
std::optional<std::uint16_t> ParseMonths(QStringView text);
QString FormatMonths(std::uint16_t months);
// "mon" .. "sun" as WeekdayOf counts them (1 = Sunday), and back.
std::optional<int> ParseWeekdayName(QStringView text);
QString WeekdayName(int weekday);
// "YYYY-MM-DD", or "MM-DD" for a yearly period (29 February included). The
// date must exist.
std::optional<HolidayDate> ParseHolidayDate(QStringView text, bool yearly);
QString FormatHolidayDate(const HolidayDate &date);
