#pragma once

#include <QByteArrayView>
#include <QString>

// Replaces the content of the file at path with bytes. Returns an empty
// string on success, else the reason (the caller adds the file name). Safe to
// call from any thread.
//
// The bytes go to a new file beside the old one, which then takes its place,
// so a save that fails leaves the old file as it was. Only where no new file
// can take that place (a directory the user may not write; a sticky directory
// where the file belongs to someone else) is the file written in place; a
// failure or a crash part-way through such a write leaves the file cut short.
// A file the user may not write is never replaced.
QString SaveFileContents(const QString &path, QByteArrayView bytes);
