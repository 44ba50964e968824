/*
 * Both loaders turn a file into data a verb can run, or return nothing with a reason that starts
 * with the file name. An unreadable file and an unusable content take the same way out.
 */
#include "cli/LoadFiles.h"

#include "progflow/core/AblFormat.h"
#include "swclock/core/SwClockFile.h"

std::optional<std::vector<ProgramStep>> LoadProgramFile(const QString &fileName, QString *error)
{
    AblRead read = ReadAblFile(fileName);
    if (read.Error != AblError::None) {
        *error = QStringLiteral("%1: %2").arg(fileName, read.Reason);
        return std::nullopt;
    }
    if (read.Steps.empty()) {
        *error = QStringLiteral("%1: the program has no steps").arg(fileName);
        return std::nullopt;
    }
    return std::move(read.Steps);
}

std::optional<SwitchTable> LoadScheduleFile(const QString &fileName, QString *error)
{
    const LimitedRead read = ReadSwitchTimFile(fileName);
    // The bytes are examined only after a good read; an empty reason from either side lets the
    // decoding go ahead.
    QString reason = read.Failure == ReadFailure::None ? SwitchTimShortcoming(read.Bytes) : read.Reason;
    if (!reason.isEmpty()) {
        *error = QStringLiteral("%1: %2").arg(fileName, reason);
        return std::nullopt;
    }
    return DecodeSwitchTim(read.Bytes);
}
