#include "cli/CliSupport.h"
#include "cli/ScheduleFileArgument.h"
#include "cli/Verbs.h"
#include "swclock/core/PointEdit.h"
#include "swclock/core/SwClockFile.h"

namespace {

const QString Verb = QStringLiteral("points");

int Say(const QString &problem, int code)
{
    PrintError(QStringLiteral("zrl8 %1: %2").arg(Verb, problem));
    return code;
}

} // namespace

int RunPoints(const QStringList &args)
{
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h")))
        return PrintVerbHelp(Verb);
    QStringList words = args;
    const QString file = TakeScheduleFile(words);
    QString error;
    if (words.isEmpty()) {
        const auto table = LoadScheduleFile(file, &error);
        if (!table)
            return Say(error, ExitFailure);
        PrintOut(ShowPoints(*table));
        return ExitOk;
    }

    // add and set start a missing file as the window would; clear has nothing to empty there.
    const bool missing = ScheduleMissing(file);
    std::optional<SwitchTable> table = missing ? FreshTable() : LoadScheduleFile(file, &error);
    // A broken file is not overwritten: what it held would be lost.
    if (!table)
        return Say(error, ExitFailure);
    const PointChange change = ChangePoints(words, *table);
    // A wrong word is one line, so that a script's log says what it was.
    if (!change.Problem.isEmpty())
        return Say(change.Problem, ExitUsage);
    if (!change.Refusal.isEmpty())
        return Say(change.Refusal, ExitFailure);
    if (missing && words[0] == QLatin1String("clear")) {
        LoadScheduleFile(file, &error);
        return Say(error, ExitFailure);
    }
    if (const QString failed = SaveSwitchTimFile(file, change.Table); !failed.isEmpty())
        return Say(failed, ExitFailure);
    PrintOut(ShowPoints(change.Table));
    return ExitOk;
}
