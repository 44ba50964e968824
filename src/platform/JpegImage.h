/*
 * Declares an image loader that reports failure by its result and a text.
 */
#pragma once
#include <QImage>
#include <QString>
bool LoadJpegImage(const QString &path, QImage *out, QString *error);
