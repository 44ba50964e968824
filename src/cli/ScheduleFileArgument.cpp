/*
 * Picks the schedule file out of a verb's words and makes or changes that file. A missing file is
 * treated as a fresh table, while one that exists but doesn't load is an error and stays as it is.
 */
#include "cli/ScheduleFileArgument.h"

#include "cli/LoadFiles.h"
#include "swclock/core/PointEdit.h"
#include "swclock/core/SwClockFile.h"

#include <QFileInfo>

QString TakeScheduleFile(QStringList &words)
{
    // Only the first word is tried: "home.tim" and "./home" are files, a plain "home" is left for
    // the verb.
    if (!words.isEmpty() && (words[0].endsWith(QLatin1String(".tim")) || words[0].contains(QLatin1Char('/'))))
        return words.takeFirst();
    return DefaultScheduleFile();
}

bool ScheduleMissing(const QString &fileName)
{
    const QFileInfo info(fileName);
    // exists() follows links, so a dangling link is asked for separately and counts as present.
    return !info.exists() && !info.isSymLink();
}

QString CreateMissingSchedule(const QString &fileName)
{
    if (!ScheduleMissing(fileName))
        return QString();
    return SaveSwitchTimFile(fileName, FreshTable());
}

PointsSave ChangePointsFile(const QString &fileName, const QStringList &words)
{
    const bool missing = ScheduleMissing(fileName);
    QString error;
    std::optional<SwitchTable> table = missing ? FreshTable() : LoadScheduleFile(fileName, &error);
    if (!table)
        return { {}, {}, error };
    const PointChange change = ChangePoints(words, *table);
    if (!change.Problem.isEmpty() || !change.Refusal.isEmpty())
        return { {}, change.Problem, change.Refusal };
    // Only add and set make a file; clear has nothing to empty there.
    if (missing && !words.isEmpty() && words[0] == QLatin1String("clear")) {
        // Called only for its reason, which becomes the failure reported.
        LoadScheduleFile(fileName, &error);
        return { {}, {}, error };
    }
    if (const QString failed = SaveSwitchTimFile(fileName, change.Table); !failed.isEmpty())
        return { {}, {}, failed };
    return { change.Table, {}, {} };
}
