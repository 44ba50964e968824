/*
 * Converts between a list of steps and the bytes of a program file. Reading goes from ReadAblFile,
 * which fetches a bounded number of bytes, to ReadAblBytes, which checks the size, and on to
 * DecodeAbl, which checks the mark and unpacks the records. Failures come back as an AblError with
 * a reason text, not as exceptions. EncodeAbl builds the same layout in memory and leaves the
 * writing to its caller.
 */
#include "progflow/core/AblFormat.h"

#include "core/ReadLimited.h"

#include <algorithm>

namespace {

// Shifting instead of copying memory gives low byte first on any machine: 300 is 0x012C and goes
// out as 2C 01.
void PutWord(QByteArray &out, std::uint16_t value)
{
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>(value >> 8));
}

std::uint16_t GetWord(const std::uint8_t *p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

} // namespace

QByteArray EncodeAbl(const std::vector<ProgramStep> &steps)
{
    QByteArray out;
    // Both sizes are 64 bits wide; the cast only makes the count signed.
    // NOLINTNEXTLINE(bugprone-misplaced-widening-cast)
    out.reserve(static_cast<qsizetype>(AblMarkSize + AblRecordSize * steps.size()));
    out.append(AblMark, AblMarkSize);
    for (const ProgramStep &step : steps) {
        out.append(static_cast<char>(step.Pattern));
        // The reserved byte is written as 0 whatever the step holds.
        out.append('\0');
        PutWord(out, step.Hours);
        PutWord(out, step.Minutes);
        PutWord(out, step.Seconds);
        PutWord(out, step.Milliseconds);
    }
    return out;
}

std::optional<std::vector<ProgramStep>> DecodeAbl(std::span<const std::uint8_t> bytes)
{
    // The size test must come first, because the comparison reads AblMarkSize bytes without
    // looking at the end of the span.
    if (bytes.size() < AblMarkSize
        || !std::equal(bytes.begin(), bytes.begin() + AblMarkSize, AblMark,
            [](std::uint8_t b, char c) { return b == static_cast<std::uint8_t>(c); }))
        return std::nullopt;
    // The division drops an incomplete last record: 31 bytes give (31 - 4) / 10 = 2 steps and 7
    // ignored bytes. A file of the mark alone is valid and gives an empty list, which is not the
    // same as nullopt.
    const std::size_t count = (bytes.size() - AblMarkSize) / AblRecordSize;
    std::vector<ProgramStep> steps(count);
    const std::uint8_t *p = bytes.data() + AblMarkSize;
    for (ProgramStep &step : steps) {
        // p[1] is skipped, so Reserved stays 0 whatever the file holds there.
        step.Pattern = p[0];
        step.Hours = GetWord(p + 2);
        step.Minutes = GetWord(p + 4);
        step.Seconds = GetWord(p + 6);
        step.Milliseconds = GetWord(p + 8);
        p += AblRecordSize;
    }
    return steps;
}

std::optional<std::vector<ProgramStep>> DecodeAbl(const QByteArray &bytes)
{
    return DecodeAbl(std::span(
        reinterpret_cast<const std::uint8_t *>(bytes.constData()), static_cast<std::size_t>(bytes.size())));
}

AblRead ReadAblBytes(QByteArrayView bytes)
{
    AblRead result;
    // Tested before the mark, so an oversized file reports TooLarge even if it is no program file
    // at all.
    if (static_cast<std::size_t>(bytes.size()) > AblMaxFileSize) {
        result.Error = AblError::TooLarge;
        result.Reason = QStringLiteral("Too large for a program file (more than %1 steps)").arg(AblMaxSteps);
        return result;
    }
    auto steps = DecodeAbl(std::span(
        reinterpret_cast<const std::uint8_t *>(bytes.data()), static_cast<std::size_t>(bytes.size())));
    if (!steps) {
        result.Error = AblError::InvalidFileType;
        result.Reason = QStringLiteral("Invalid file type");
        return result;
    }
    result.Steps = std::move(*steps);
    return result;
}

AblRead ReadAblFile(const QString &fileName)
{
    // One byte more than the largest file tells a file that is too large.
    LimitedRead read = ReadLimited(fileName, static_cast<qsizetype>(AblMaxFileSize) + 1);
    switch (read.Failure) {
    case ReadFailure::None:
        return ReadAblBytes(read.Bytes);
    case ReadFailure::CannotOpen:
        return { {}, AblError::CannotOpen, std::move(read.Reason) };
    case ReadFailure::Directory:
    case ReadFailure::NotAFile:
        return { {}, AblError::NotAFile, std::move(read.Reason) };
    case ReadFailure::ReadFailed:
        break;
    }
    return { {}, AblError::ReadFailed, std::move(read.Reason) };
}
