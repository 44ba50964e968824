// The program file reader on arbitrary bytes, through the entry the windows
// and the verbs read files with: it must never crash, and whatever it accepts
// must be exactly the whole records after the mark.
#include "progflow/core/AblFormat.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const AblRead read = ReadAblBytes(bytes);
    const bool marked = size >= AblMarkSize && std::memcmp(data, AblMark, AblMarkSize) == 0;
    const AblError expected = size > AblMaxFileSize ? AblError::TooLarge
        : marked                                    ? AblError::None
                                                    : AblError::InvalidFileType;
    if (read.Error != expected || read.Reason.isEmpty() != (expected == AblError::None))
        std::abort();
    if (read.Error != AblError::None)
        return 0;

    if (read.Steps.size() != (size - AblMarkSize) / AblRecordSize)
        std::abort();
    // Written back, the records come out as they went in, reserved bytes as 0.
    QByteArray expectedImage
        = bytes.first(static_cast<qsizetype>(AblMarkSize + AblRecordSize * read.Steps.size())).toByteArray();
    for (std::size_t k = 0; k < read.Steps.size(); ++k)
        expectedImage[static_cast<qsizetype>(AblMarkSize + AblRecordSize * k + 1)] = '\0';
    if (EncodeAbl(read.Steps) != expectedImage)
        std::abort();
    return 0;
}
