#include "cli/ScheduleFileArgument.h"

#include "swclock/core/SwClockFile.h"

#include <QFileInfo>

QString TakeScheduleFile(QStringList &words)
{
    if (!words.isEmpty() && (words[0].endsWith(QLatin1String(".tim")) || words[0].contains(QLatin1Char('/'))))
        return words.takeFirst();
    return QStringLiteral("Switch.tim");
}

bool ScheduleMissing(const QString &fileName)
{
    const QFileInfo info(fileName);
    return !info.exists() && !info.isSymLink();
}

QString CreateMissingSchedule(const QString &fileName)
{
    if (!ScheduleMissing(fileName))
        return QString();
    return SaveSwitchTimFile(fileName, FreshTable());
}
