#pragma once

#include <QByteArrayView>
#include <QImage>
#include <QString>

// JPEG pictures decoded with libjpeg, not with Qt's image plugins, so that the
// program does not depend on which plugins an installation happens to carry.
//
//     QImage picture;
//     QString error;
//     if (!LoadJpegImage(dir + "varnik.jpg", &picture, &error))
//         ... show error: it names the file and the reason ...
//
// Colour pictures (YCbCr or RGB) come back as QImage::Format_RGB888, grey ones
// as Format_Grayscale8, CMYK and YCCK ones converted to Format_RGB888. Both
// functions may be called from any thread.

// Refusals for pictures that no screen of ours shows and that would only cost
// memory and time: sides above maxSide pixels, more than maxPixels pixels in
// all, progressive pictures of more than maxScans scans.
struct JpegLimits {
    int maxSide = 16384;
    qint64 maxPixels = 50'000'000;
    int maxScans = 1000;
};

// Reads and decodes the JPEG file at path. On success sets *out and returns
// true. On failure returns false, leaves *out as it was and, when error is not
// null, sets *error to one line such as
// "Cannot show the picture /x/varnik.jpg: Premature end of JPEG file".
bool LoadJpegImage(const QString &path, QImage *out, QString *error = nullptr);

// The same for a picture already in memory; *error then gives the reason alone.
bool DecodeJpegImage(
    QByteArrayView data, QImage *out, QString *error = nullptr, const JpegLimits &limits = JpegLimits());
