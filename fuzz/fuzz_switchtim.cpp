// Feeds arbitrary bytes to the "Switch.tim" reader and checks what it promises:
// 1..255 points in every channel, every point in range, a table that survives
// being written and read back unchanged, and a verdict on whether the image
// is whole that agrees with its count.

#include "swclock/core/SwClockFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const SwitchTable table = DecodeSwitchTim(bytes);
    const int count = table.PointCount();
    if (count < 1 || count > MaxPointCount)
        std::abort();
    for (const auto &channel : table.Channels) {
        if (static_cast<int>(channel.size()) != count)
            std::abort();
        for (const SwitchPoint &point : channel)
            if (ClampPoint(point) != point)
                std::abort();
    }
    const QByteArray image = EncodeSwitchTim(table);
    if (image.size() != SwitchTimSize(count) || image.size() > SwitchTimMaxSize
        || DecodeSwitchTim(image) != table)
        std::abort();

    const bool whole = size > 0 && data[0] != 0 && bytes.size() >= SwitchTimSize(data[0]);
    if (SwitchTimShortcoming(bytes).isEmpty() != whole)
        std::abort();
    // Bytes after the last point are ignored, so the read limit loses nothing.
    if (whole && DecodeSwitchTim(bytes.first(SwitchTimSize(count))) != table)
        std::abort();
    if (bytes.size() > SwitchTimMaxSize && DecodeSwitchTim(bytes.first(SwitchTimMaxSize)) != table)
        std::abort();
    return 0;
}
