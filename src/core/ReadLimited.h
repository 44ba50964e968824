#pragma once

#include <QByteArray>
#include <QString>

// Why a guarded read gave no bytes.
enum class ReadFailure {
    None,
    CannotOpen, // missing, not allowed, ...: Reason is the system's text
    Directory, // a directory; Reason as for NotAFile
    NotAFile, // a device, a FIFO or a socket
    ReadFailed, // opened, then the read failed: Reason is the system's text
};

struct LimitedRead {
    QByteArray Bytes;
    ReadFailure Failure = ReadFailure::None;
    // Empty on success; never names the file, so that each caller words it.
    QString Reason;
};

// The reason given for anything but a regular file.
QString NotAFileReason();

// Reads at most limit bytes from the start of the regular file at path, so
// that no file, however large, can fill the memory. Anything else is refused:
// links are followed, so a link to /dev/zero is refused like the device, and
// a FIFO is refused at once rather than waited on for a writer.
LimitedRead ReadLimited(const QString &path, qsizetype limit);

// The first line of a small file such as a password file, without its line
// end; the same guards as ReadLimited, and a file longer than limit is the
// wrong file. False with "PATH: reason" in error.
bool ReadFirstLine(const QString &path, qsizetype limit, QByteArray &line, QString &error);

// A warning for a file of secrets that users other than its owner may read,
// or an empty string.
QString ReadableSecretWarning(const QString &path);
