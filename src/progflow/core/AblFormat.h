#pragma once

#include "progflow/core/ProgramStep.h"

#include <QByteArray>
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

QByteArray EncodeAbl(const std::vector<ProgramStep> &steps);

// The steps of a whole file image, or nothing when the mark is wrong or
// missing. A trailing piece shorter than a record is ignored.
std::optional<std::vector<ProgramStep>> DecodeAbl(std::span<const std::uint8_t> bytes);
std::optional<std::vector<ProgramStep>> DecodeAbl(const QByteArray &bytes);
