/*
 * Prints the sun events of one day for the location kept in a schedule's extras file. The day is
 * the preview's current one unless --date names another; the location comes from the extras file
 * that belongs to FILE or to the default schedule. SunDayLines does the reckoning, and the text
 * goes out in one write.
 */
#include "cli/ExitStatus.h"
#include "cli/PreviewSupport.h"
#include "cli/SunDay.h"
#include "cli/VerbLog.h"
#include "cli/Verbs.h"
#include "swclock/core/ExtrasFile.h"
#include "swclock/core/SwClockFile.h"

#include <QCommandLineParser>
#include <QDate>
#include <cstdio>

namespace {
// The longest name, "astronomical-dawn", and a space.
constexpr int NameWidth = 18;
} // namespace

int RunSun(const QStringList &args)
{
    const QString verb = QStringLiteral("sun");
    QCommandLineParser parser;
    const QCommandLineOption date(QStringLiteral("date"), QStringLiteral("day"), QStringLiteral("DATE"));
    parser.addOption(date);
    if (const auto done = ParseVerbArguments(parser, verb, args))
        return *done;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1)
        return UsageError(verb, QStringLiteral("one FILE only"));
    ClockTime day = PreviewNow();
    if (parser.isSet(date)) {
        const QString text = parser.value(date);
        const QDate asked = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
        // The length is checked besides the parse, so that the date has its full ten characters,
        // as in 2024-06-01. The upper year also fits the 16-bit field.
        if (text.size() != 10 || !asked.isValid() || asked.year() < 1970 || asked.year() > 9999)
            return UsageError(verb, QStringLiteral("--date takes YYYY-MM-DD, not '%1'").arg(text));
        // The time of day stays that of PreviewNow; the date fields alone are replaced.
        day.Year = static_cast<std::uint16_t>(asked.year());
        day.Month = static_cast<std::uint16_t>(asked.month());
        day.Day = static_cast<std::uint16_t>(asked.day());
    }
    const QString extrasFile = ExtrasFileFor(positional.value(0, DefaultScheduleFile()));
    QString error;
    const auto extras = ReadClockExtrasFile(extrasFile, &error);
    // Two failures meet here: an unreadable file, reported with error, and a file that was read
    // but holds no location.
    if (!extras || !extras->Where) {
        PrintError(
            QStringLiteral("zrl8 %1: %2")
                .arg(verb,
                    extras ? QStringLiteral("%1 has no location; set it with 'zrl8 extras location LAT LON'")
                                 .arg(extrasFile)
                           : error));
        return ExitFailure;
    }
    QByteArray out;
    // The negative width pads on the right: "sunset" gets 12 spaces, so the times line up in
    // column 19.
    for (const SunDayLine &line : SunDayLines(*extras->Where, day, PreviewZone()))
        out += QStringLiteral("%1%2\n")
                   .arg(line.Event, -NameWidth)
                   .arg(line.Time.value_or(QStringLiteral("none")))
                   .toUtf8();
    std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout);
    std::fflush(stdout);
    return ExitOk;
}
