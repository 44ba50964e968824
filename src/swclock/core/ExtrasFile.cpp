/*
 * Names, reads and saves the extras file, adding the file name to each reason for a failure. The
 * size limit is checked before the bytes reach the decoder.
 */
#include "swclock/core/ExtrasFile.h"

#include "core/ReadLimited.h"
#include "core/SaveFile.h"
#include "swclock/core/ExtrasJson.h"

#include <QFile>
#include <cerrno>
#include <sys/stat.h>

QString ExtrasFileFor(const QString &switchTimFile)
{
    return switchTimFile + QStringLiteral(".json");
}

std::optional<ClockExtras> ReadClockExtrasFile(const QString &fileName, QString *error)
{
    const auto fail = [&](const QString &reason) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(fileName, reason);
        return std::nullopt;
    };
    // One byte more than the largest file tells a file that is too large.
    const LimitedRead read = ReadLimited(fileName, ClockExtrasMaxSize + 1);
    if (read.Failure == ReadFailure::CannotOpen) {
        // Asked again by name: the reason is the system's text, not its number.
        struct stat status { };
        // Only a name that does not exist counts as empty extras; a file that is there but cannot
        // be opened falls through to the error below. errno is read right after stat has failed,
        // while it still holds that call's reason.
        if (::stat(QFile::encodeName(fileName).constData(), &status) != 0 && errno == ENOENT)
            return ClockExtras {};
    }
    if (read.Failure != ReadFailure::None)
        return fail(read.Reason);
    // A file of exactly 256 KiB still passes.
    if (read.Bytes.size() > ClockExtrasMaxSize)
        return fail(QStringLiteral("larger than %1 KiB").arg(ClockExtrasMaxSize / 1024));
    QString why;
    auto extras = DecodeClockExtras(read.Bytes, &why);
    if (!extras)
        return fail(why);
    return extras;
}

QString SaveClockExtrasFile(const QString &fileName, const ClockExtras &extras)
{
    const QString reason = SaveFileContents(fileName, EncodeClockExtras(extras));
    return reason.isEmpty() ? reason : QStringLiteral("%1: %2").arg(fileName, reason);
}
