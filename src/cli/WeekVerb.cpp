/*
 * Draws seven days of a switch schedule as an SVG picture and writes it to stdout or a file. The
 * arguments are checked first, then the schedule and its extras are loaded, turned into
 * on-intervals and drawn. Nothing is written until the picture is complete, so a bad date or an
 * unreadable schedule leaves an existing output file as it was.
 */
#include "cli/ClockFiles.h"
#include "cli/ExitStatus.h"
#include "cli/PreviewSupport.h"
#include "cli/VerbLog.h"
#include "cli/Verbs.h"
#include "core/SaveFile.h"
#include "swclock/core/ChannelNames.h"
#include "swclock/core/Schedule.h"
#include "swclock/core/SchedulePreview.h"
#include "swclock/core/SwClockFile.h"
#include "swclock/core/WeekPicture.h"

#include <QCommandLineParser>
#include <cstdio>

int RunWeek(const QStringList &args)
{
    const QString verb = QStringLiteral("week");
    QCommandLineParser parser;
    const QCommandLineOption from(
        QStringLiteral("from"), QStringLiteral("first day"), QStringLiteral("DATE"));
    const QCommandLineOption output(
        { QStringLiteral("o"), QStringLiteral("output") }, QStringLiteral("picture"), QStringLiteral("FILE"));
    parser.addOptions({ from, output });
    if (const auto done = ParseVerbArguments(parser, verb, args))
        return *done;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1)
        return UsageError(verb, QStringLiteral("one FILE only"));
    const ClockTime now = PreviewNow();
    // Without --from the week starts from now. The present time is kept separately because the
    // picture is given it too, whatever day it starts on.
    ClockTime first = now;
    if (parser.isSet(from) && !ParseClockTime(parser.value(from), first))
        return UsageError(
            verb, QStringLiteral("--from takes a date YYYY-MM-DD, not '%1'").arg(parser.value(from)));
    QString error;
    const auto files = LoadClockFiles(positional.value(0, DefaultScheduleFile()), &error);
    if (!files) {
        PrintError(QStringLiteral("zrl8 %1: %2").arg(verb, error));
        return ExitFailure;
    }
    // Passed to both calls below, so that the intervals cover exactly the days drawn.
    constexpr int Days = 7;
    const Schedule schedule(files->Table, files->Extras, PreviewZone());
    const QByteArray svg
        = WeekSvg(OnIntervals(schedule, first, Days), first, Days, StoredChannelNames(), now).toUtf8();
    // "-o -" means stdout, as leaving out -o does; a file of that name needs a path such as "./-".
    if (!parser.isSet(output) || parser.value(output) == QLatin1String("-")) {
        std::fwrite(svg.constData(), 1, static_cast<std::size_t>(svg.size()), stdout);
        std::fflush(stdout);
        return ExitOk;
    }
    if (const QString failed = SaveFileContents(parser.value(output), svg); !failed.isEmpty()) {
        PrintError(QStringLiteral("zrl8 %1: %2: %3").arg(verb, parser.value(output), failed));
        return ExitFailure;
    }
    return ExitOk;
}
