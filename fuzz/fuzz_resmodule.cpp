// Language modules come from beside the executable and may be anything a
// translator or a damaged disk left there.
#include "core/ResModule.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const ResourceStrings strings = ResourceStrings::FromBytes(
        QByteArrayView(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    if (strings.IsEmpty())
        return 0;
    // The numbers the catalogue reads, and the last block of the 16-bit range
    // with the numbers on either side of it.
    const auto read = [&](int first, int last) {
        for (int number = first; number <= last; ++number) {
            if (const auto text = strings.Text(number))
                (void)text->size();
        }
    };
    read(-1, 1100);
    read(65520, 65536);
    return 0;
}
