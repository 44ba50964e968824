/*
 * Draws the schedule as SVG text, built up in one string. Times become horizontal positions
 * through a single linear scale that starts at midnight of the first day, and channels become rows
 * of fixed height, so grid, bars and the current-time line all agree. SVG paints in document
 * order, which is why the background comes first, then the grid and labels, then the bars, and the
 * current-time line last, on top of everything.
 */
#include "swclock/core/WeekPicture.h"

#include <algorithm>

namespace {
constexpr int LabelWidth = 120;
constexpr int DayWidth = 120;
constexpr int HeaderHeight = 36;
constexpr int RowHeight = 26;
constexpr int BarInset = 5;
// Sunday first, to match weekdays counted from 1; the lookup subtracts 1.
const char *const DayNames[] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };

QString Escaped(const QString &text)
{
    // Channel names are free text, and a bare < or & in one would break the markup.
    return text.toHtmlEscaped();
}

QString Number(double value)
{
    // QString::number ignores the user's locale, so the decimal sign is the point that SVG
    // requires, not a comma.
    return QString::number(value, 'f', 2);
}
} // namespace

QString WeekSvg(const std::vector<OnInterval> &intervals, const ClockTime &firstDay, int days,
    const std::array<QString, ChannelCount> &names, const std::optional<ClockTime> &now)
{
    ClockTime dayStart = firstDay;
    // The scale begins at midnight whatever time of day firstDay carries, so the day columns line
    // up with whole days.
    dayStart.Hour = dayStart.Minute = dayStart.Second = 0;
    const std::int64_t start = WallSeconds(dayStart);
    // Seven days give 120 + 7 * 120 + 10 = 970 wide; the height is 36 + 8 * 26 + 6 = 250 for any
    // number of days.
    const int width = LabelWidth + days * DayWidth + 10;
    const int height = HeaderHeight + ChannelCount * RowHeight + 6;
    const auto xAt = [&](std::int64_t wall) {
        // Noon of the first day lands at 120 + 60 = 180. The cast to double keeps the fractions of
        // a pixel, since one pixel stands for 720 seconds.
        return LabelWidth + static_cast<double>(wall - start) * DayWidth / SecondsPerDay;
    };

    QString svg;
    svg += QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"week\" viewBox=\"0 0 %1 %2\" "
                          "width=\"%1\" height=\"%2\" font-family=\"sans-serif\" font-size=\"12\" "
                          "role=\"img\" aria-label=\"The switch clock's week from %3\">\n")
               .arg(width)
               .arg(height)
               .arg(FormatClockTime(dayStart).left(10));
    svg += QStringLiteral("<rect class=\"bg\" x=\"0\" y=\"0\" width=\"%1\" height=\"%2\" fill=\"#fff\"/>\n")
               .arg(width)
               .arg(height);
    // Days and hours.
    for (int d = 0; d < days; ++d) {
        // Going through a day number carries the date over the end of a month or year.
        const ClockTime date = CivilFromDays(DaysFromCivil(dayStart.Year, dayStart.Month, dayStart.Day) + d);
        const double x = LabelWidth + d * DayWidth;
        svg += QStringLiteral("<text class=\"day\" x=\"%1\" y=\"14\" font-weight=\"bold\">%2 %3-%4</text>\n")
                   .arg(Number(x + 3))
                   .arg(QLatin1String(DayNames[WeekdayOf(date.Year, date.Month, date.Day) - 1]))
                   .arg(date.Month, 2, 10, QLatin1Char('0'))
                   .arg(date.Day, 2, 10, QLatin1Char('0'));
        // Lines stand 30 pixels apart. The one at midnight is darker and runs up through the
        // header to separate the days.
        for (int h = 0; h < 24; h += 6) {
            const double hx = x + h * DayWidth / 24.0;
            svg += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%1\" y2=\"%3\" stroke=\"%4\"/>\n")
                       .arg(Number(hx))
                       .arg(h == 0 ? 0 : HeaderHeight - 6)
                       .arg(height - 4)
                       .arg(QLatin1String(h == 0 ? "#888" : "#ddd"));
            if (h > 0)
                svg += QStringLiteral("<text class=\"hour\" x=\"%1\" y=\"29\" font-size=\"10\" "
                                      "text-anchor=\"middle\" fill=\"#555\">%2</text>\n")
                           .arg(Number(hx))
                           .arg(h, 2, 10, QLatin1Char('0'));
        }
    }
    // Channels.
    for (int c = 0; c < ChannelCount; ++c) {
        const int y = HeaderHeight + c * RowHeight;
        svg += QStringLiteral("<line x1=\"0\" y1=\"%1\" x2=\"%2\" y2=\"%1\" stroke=\"#eee\"/>\n")
                   .arg(y)
                   .arg(width);
        // The label is filled in after the number, because a later arg call would take a "%1"
        // inside a channel name for a marker of its own.
        svg += QStringLiteral("<text class=\"channel\" x=\"4\" y=\"%1\">%2</text>\n")
                   .arg(y + RowHeight / 2 + 4)
                   .arg(Escaped(ChannelLabel(names, c)));
    }
    for (const OnInterval &on : intervals) {
        const double x1 = xAt(WallSeconds(on.Start));
        // A switching of a few seconds still shows.
        const double w = std::max(1.5, xAt(WallSeconds(on.End)) - x1);
        const int y = HeaderHeight + on.Channel * RowHeight + BarInset;
        const QString from = FormatClockTime(on.Start), to = FormatClockTime(on.End);
        // Channel counts from 0 in the interval but from 1 in data-channel. Each arg call fills
        // the lowest markers left, at every place they occur, so the order of the calls matters;
        // the name comes last for the same reason as in the row labels.
        svg += QStringLiteral("<rect class=\"bar\" data-channel=\"%1\" data-start=\"%2\" data-end=\"%3\" "
                              "x=\"%4\" y=\"%5\" width=\"%6\" height=\"%7\" rx=\"2\" fill=\"#2e7d32\">"
                              "<title>%8: on %2 to %3</title></rect>\n")
                   .arg(on.Channel + 1)
                   .arg(from, to, Number(x1))
                   .arg(y)
                   .arg(Number(w))
                   .arg(RowHeight - 2 * BarInset)
                   .arg(Escaped(ChannelLabel(names, on.Channel)));
    }
    if (now) {
        const std::int64_t wall = WallSeconds(*now);
        // Both ends count as inside, so a time exactly at the closing midnight is drawn on the
        // right edge of the last day.
        if (wall >= start && wall <= start + days * SecondsPerDay)
            svg += QStringLiteral(
                "<line class=\"now\" x1=\"%1\" y1=\"%2\" x2=\"%1\" y2=\"%3\" stroke=\"#d32f2f\" "
                "stroke-width=\"2\"><title>now %4</title></line>\n")
                       .arg(Number(xAt(wall)))
                       .arg(HeaderHeight - 4)
                       .arg(height - 2)
                       .arg(FormatClockTime(*now));
    }
    svg += QStringLiteral("</svg>\n");
    return svg;
}
