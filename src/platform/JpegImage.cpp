/*
 * Loads an image file through QImage; the error text is written only on failure.
 */
#include "platform/JpegImage.h"
bool LoadJpegImage(const QString &path, QImage *out, QString *error)
{
    *out = QImage(path);
    if (out->isNull())
        *error = QStringLiteral("cannot read");
    return !out->isNull();
}
