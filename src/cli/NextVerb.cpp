/*
 * Prints the coming switchings of a schedule, one per line, from now or from a given time. Options
 * and the time are checked before any file is loaded, so a usage error wins over a bad file. The
 * table, extras and zone then form a Schedule, which NextSwitchings walks from the start time.
 */
#include "cli/ClockFiles.h"
#include "cli/ExitStatus.h"
#include "cli/PreviewSupport.h"
#include "cli/VerbLog.h"
#include "cli/Verbs.h"
#include "swclock/core/Schedule.h"
#include "swclock/core/SchedulePreview.h"
#include "swclock/core/SwClockFile.h"

#include <QCommandLineParser>
#include <cstdio>

namespace {
constexpr int DefaultCount = 10;
constexpr int MostCount = 10'000;
} // namespace

int RunNext(const QStringList &args)
{
    const QString verb = QStringLiteral("next");
    QCommandLineParser parser;
    const QCommandLineOption count(QStringLiteral("n"), QStringLiteral("how many"), QStringLiteral("N"));
    const QCommandLineOption from(QStringLiteral("from"), QStringLiteral("start"), QStringLiteral("TIME"));
    parser.addOptions({ count, from });
    if (const auto done = ParseVerbArguments(parser, verb, args))
        return *done;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1)
        return UsageError(verb, QStringLiteral("one FILE only"));
    int n = DefaultCount;
    // Without -n the count stays 10. Text that is no number clears ok, and 0 or 10001 falls
    // outside the range; both end as the same usage error.
    if (parser.isSet(count)) {
        bool ok = false;
        n = parser.value(count).toInt(&ok);
        if (!ok || n < 1 || n > MostCount)
            return UsageError(verb, QStringLiteral("-n takes a number from 1 to %1").arg(MostCount));
    }
    ClockTime start = PreviewNow();
    // ParseClockTime overwrites the current time in start; when it fails the verb returns before
    // start is used.
    if (parser.isSet(from) && !ParseClockTime(parser.value(from), start))
        return UsageError(
            verb, QStringLiteral("--from takes \"YYYY-MM-DD HH:MM:SS\", not '%1'").arg(parser.value(from)));
    QString error;
    const auto files = LoadClockFiles(positional.value(0, DefaultScheduleFile()), &error);
    if (!files) {
        PrintError(QStringLiteral("zrl8 %1: %2").arg(verb, error));
        return ExitFailure;
    }
    const Schedule schedule(files->Table, files->Extras, PreviewZone());
    QByteArray out;
    // Channels count from 0 inside and from 1 in print, so Channel 0 switching on ends its line
    // with "1 on".
    for (const Switching &s : NextSwitchings(schedule, start, n))
        out += QStringLiteral("%1 %2 %3\n")
                   .arg(FormatClockTime(s.Time))
                   .arg(s.Channel + 1)
                   .arg(QLatin1String(s.On ? "on" : "off"))
                   .toUtf8();
    std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout);
    std::fflush(stdout);
    return ExitOk;
}
