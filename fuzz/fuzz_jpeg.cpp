// The picture beside the executable is outside input like any other file.
#include "widgets/JpegImage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Smaller limits than the program's keep each run short; the limit checks
    // themselves are the same code.
    JpegLimits limits;
    limits.maxSide = 4096;
    limits.maxPixels = 4 * 1024 * 1024;
    limits.maxScans = 200;
    QImage image;
    QString error;
    if (DecodeJpegImage(QByteArrayView(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)),
            &image, &error, limits))
        (void)image.pixel(0, 0);
    return 0;
}
