/*
 * Shows the switch points of a schedule file, or changes them and shows the outcome. Without
 * further words the file has to load; with them ChangePointsFile does the reading, editing and
 * saving, and this verb only maps its result to a message and an exit status.
 */
#include "cli/ExitStatus.h"
#include "cli/LoadFiles.h"
#include "cli/ScheduleFileArgument.h"
#include "cli/VerbLog.h"
#include "cli/Verbs.h"
#include "swclock/core/PointEdit.h"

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
    // Looked for among all the words, so help wins wherever it stands and no file is touched.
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

    const PointsSave change = ChangePointsFile(file, words);
    // A wrong word is one line, so that a script's log says what it was.
    if (!change.Problem.isEmpty())
        return Say(change.Problem, ExitUsage);
    if (!change.Failure.isEmpty())
        return Say(change.Failure, ExitFailure);
    // This is the table just saved, not a second reading of the file.
    PrintOut(ShowPoints(change.Table));
    return ExitOk;
}
