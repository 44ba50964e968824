#pragma once

#include "progflow/core/ProgramStep.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The .abl program file: the mark "ZRL8", then one 10-byte record per step
// (pattern, a reserved 0, hours, minutes, seconds, milliseconds as 16-bit
// little-endian numbers). No count and no trailer.
constexpr char AblMark[] = { 'Z', 'R', 'L', '8' };
constexpr std::size_t AblMarkSize = sizeof AblMark;
constexpr std::size_t AblRecordSize = 10;
// The file holds no count, so the program sets the limit: a million steps is
// far beyond any program played by hand, yet small enough to read whole.
constexpr std::size_t AblMaxSteps = 1'000'000;
// With the trailing piece shorter than a record that a reader ignores.
constexpr std::size_t AblMaxFileSize = AblMarkSize + AblRecordSize * AblMaxSteps + AblRecordSize - 1;

QByteArray EncodeAbl(const std::vector<ProgramStep> &steps);

// The steps of a whole file image, or nothing when the mark is wrong or
// missing. A trailing piece shorter than a record is ignored.
std::optional<std::vector<ProgramStep>> DecodeAbl(std::span<const std::uint8_t> bytes);
std::optional<std::vector<ProgramStep>> DecodeAbl(const QByteArray &bytes);

// What kept a program file from being read. The windows word some of them
// apart from the rest, so they decide on this and never on the text.
enum class AblError { None, CannotOpen, NotAFile, ReadFailed, InvalidFileType, TooLarge };

struct AblRead {
    std::vector<ProgramStep> Steps;
    AblError Error = AblError::None;
    // Empty on success; never names the file. InvalidFileType always reads
    // "Invalid file type".
    QString Reason;
};

// The one reader of program files: the windows and the verbs read through
// ReadAblFile, which reads at most AblMaxFileSize + 1 bytes of a regular file
// and hands them to ReadAblBytes, which decides on them.
AblRead ReadAblBytes(QByteArrayView bytes);
AblRead ReadAblFile(const QString &fileName);
