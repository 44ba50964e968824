#pragma once

#include <QByteArrayView>
#include <cstdint>
#include <optional>

// An output pattern as a person writes it, on the command line or in a
// message: 0 to 255 in decimal, 0x.. hex or 0b.. binary, with any number of
// leading zeros and nothing else around it (no sign, no blanks).
std::optional<std::uint8_t> ParsePattern(QByteArrayView text);
