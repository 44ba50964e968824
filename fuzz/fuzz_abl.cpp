// The .abl reader on arbitrary bytes: it must never crash, and whatever it
// accepts must be exactly the whole records after the mark.
#include "progflow/File_Handle.h"
#include "progflow/core/AblFormat.h"

#include <QBuffer>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto steps = DecodeAbl(std::span(data, size));
    const bool marked = size >= AblMarkSize && std::memcmp(data, AblMark, AblMarkSize) == 0;
    if (steps.has_value() != marked)
        std::abort();

    QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const AblReadResult read = ReadAbl(buffer);
    if (read.ErrorText.isEmpty() != marked || (marked && read.Steps != *steps))
        std::abort();
    if (!steps)
        return 0;

    if (steps->size() != (size - AblMarkSize) / AblRecordSize)
        std::abort();
    // Written back, the records come out as they went in, reserved bytes as 0.
    QByteArray expected = bytes.left(static_cast<qsizetype>(AblMarkSize + AblRecordSize * steps->size()));
    for (std::size_t k = 0; k < steps->size(); ++k)
        expected[static_cast<qsizetype>(AblMarkSize + AblRecordSize * k + 1)] = '\0';
    if (EncodeAbl(*steps) != expected)
        std::abort();
    return 0;
}
