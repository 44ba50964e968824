/*
 * Reads a clock's table and then the extras file beside it into one result, and words for the log
 * what those extras add.
 */
#include "cli/ClockFiles.h"

#include "cli/LoadFiles.h"
#include "swclock/core/ExtrasFile.h"

#include <QStringList>

std::optional<ClockFiles> LoadClockFiles(const QString &fileName, QString *error)
{
    auto table = LoadScheduleFile(fileName, error);
    if (!table)
        return std::nullopt;
    // Reached only with a good table, so error keeps the reason of whichever file failed first.
    auto extras = ReadClockExtrasFile(ExtrasFileFor(fileName), error);
    if (!extras)
        return std::nullopt;
    return ClockFiles { std::move(*table), std::move(*extras) };
}

QString ExtrasSummary(const ClockExtras &extras)
{
    QStringList parts;
    // A count of 0 adds no part, so no stray comma appears; 1 picks the singular word.
    const auto count = [&parts](qsizetype n, const char *one, const char *many) {
        if (n > 0)
            parts << QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
    };
    count(extras.Sun.size(), "sun point", "sun points");
    count(extras.Holidays.size(), "holiday", "holidays");
    const int shifted = extras.ShiftedChannels();
    if (shifted > 0)
        parts << QStringLiteral("random on %1 %2")
                     .arg(shifted)
                     .arg(QLatin1String(shifted == 1 ? "channel" : "channels"));
    return parts.join(QStringLiteral(", "));
}
