/*
 * Walks the options in the order given and reports the first name met again: "-n 5 -n 6" gives
 * "-n".
 */
#include "cli/RepeatedOption.h"

#include <QCommandLineParser>

QString RepeatedOption(const QCommandLineParser &parser)
{
    QStringList seen;
    for (const QString &name : parser.optionNames()) {
        if (seen.contains(name))
            return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        seen << name;
    }
    return QString();
}
