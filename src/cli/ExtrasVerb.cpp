/*
 * Lists or changes the extras kept beside a schedule file. The words are parsed first, then the
 * schedule name is split off and the extras file derived from it is read. With no words left it
 * prints the listing; otherwise it edits a copy, saves it and prints the result.
 */
#include "cli/ExitStatus.h"
#include "cli/ExtrasEdit.h"
#include "cli/ScheduleFileArgument.h"
#include "cli/VerbLog.h"
#include "cli/Verbs.h"
#include "swclock/core/ExtrasFile.h"

namespace {

const QString Verb = QStringLiteral("extras");

int Failure(const QString &problem)
{
    PrintError(QStringLiteral("zrl8 %1: %2").arg(Verb, problem));
    return ExitFailure;
}

} // namespace

int RunExtras(const QStringList &args)
{
    QString problem;
    const auto arguments = ReadExtrasArguments(args, &problem);
    if (!arguments)
        return UsageError(Verb, problem);
    if (arguments->help)
        return PrintVerbHelp(Verb);
    // TakeScheduleFile removes a leading file name from this copy, so what remains is the change
    // alone.
    QStringList positional = arguments->positional;
    const QString file = TakeScheduleFile(positional);
    const QString extrasFile = ExtrasFileFor(file);
    QString error;
    auto extras = ReadClockExtrasFile(extrasFile, &error);

    if (positional.isEmpty()) {
        // Checked before the read error, so wrong usage is reported even when the extras file
        // can't be read. The map is sorted: the option named is the first by key, not the first
        // typed.
        if (!arguments->options.empty())
            return UsageError(
                Verb, QStringLiteral("%1 goes with a change only").arg(arguments->options.begin()->first));
        if (!extras)
            return Failure(error);
        PrintOut(ShowExtras(*extras));
        return ExitOk;
    }
    // A broken file is not overwritten: what it held would be lost.
    if (!extras)
        return Failure(error);
    ClockExtras changed = *extras;
    ExtrasArguments asked = *arguments;
    asked.positional = positional;
    const ExtrasChange change = ApplyExtrasChange(asked, changed);
    if (!change.problem.isEmpty())
        return UsageError(Verb, change.problem);
    if (!change.refusal.isEmpty())
        return Failure(change.refusal);
    // The extras are saved first, so they stay saved if making the schedule then fails.
    if (const QString failed = SaveClockExtrasFile(extrasFile, changed); !failed.isEmpty())
        return Failure(failed);
    // Sun points alone make a schedule too; the clock needs its file all the same.
    if (const QString failed = CreateMissingSchedule(file); !failed.isEmpty())
        return Failure(failed);
    PrintOut(ShowExtras(changed));
    return ExitOk;
}
