#include "core/SaveFile.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int NameAttempts = 100;

QString Reason(int error)
{
    return qt_error_string(error);
}

// The directory will not take a new file, or the old one may not be
// replaced: writing in place is then the only way to save.
bool RefusedHere(int error)
{
    return error == EACCES || error == EPERM;
}

// Writes all of bytes; false with errno set when that cannot be done. A short
// write is followed by another, which reports why.
bool WriteAll(int fd, QByteArrayView bytes)
{
    const char *next = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, next, static_cast<std::size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        next += n;
        left -= n;
    }
    return true;
}

// Delayed allocation can report a full disk only here; a file system that
// cannot sync (EINVAL) has nothing to report.
bool Sync(int fd)
{
    return ::fsync(fd) == 0 || errno == EINVAL;
}

// Writes, syncs and closes fd, which is closed whatever happens. Empty on success.
QString Finish(int fd, QByteArrayView bytes)
{
    int error = 0;
    if (!WriteAll(fd, bytes) || !Sync(fd))
        error = errno;
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    return error ? Reason(error) : QString();
}

QString WriteInPlace(const QByteArray &target, bool exists, QByteArrayView bytes)
{
    // Without O_CREAT an existing file opens in a sticky directory even
    // where the system protects other users' files from creating opens.
    const int flags = O_WRONLY | O_TRUNC | O_CLOEXEC | (exists ? 0 : O_CREAT);
    const int fd = ::open(target.constData(), flags, 0666);
    if (fd < 0)
        return Reason(errno);
    return Finish(fd, bytes);
}

// A new file beside target, created with the process's usual permissions; -1
// with errno set when none can be made.
int CreateBeside(const QByteArray &target, QByteArray *name)
{
    for (int attempt = 0; attempt < NameAttempts; ++attempt) {
        *name = target + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        const int fd = ::open(name->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}
} // namespace

QString SaveFileContents(const QString &path, QByteArrayView bytes)
{
    // A link keeps pointing where it did; the file it names gets the content.
    const QFileInfo info(path);
    const QString resolved = info.isSymLink() ? info.canonicalFilePath() : QString();
    const QByteArray target = QFile::encodeName(resolved.isEmpty() ? path : resolved);

    struct stat old { };
    const bool exists = ::stat(target.constData(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode))
        return Reason(EISDIR);
    // Replacing needs only the directory's permission; the file's own counts.
    if (exists && ::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0)
        return Reason(errno);

    QByteArray temporary;
    const int fd = CreateBeside(target, &temporary);
    if (fd < 0) {
        const int error = errno;
        return RefusedHere(error) ? WriteInPlace(target, exists, bytes) : Reason(error);
    }
    // The new file keeps the old one's permissions.
    if (exists && ::fchmod(fd, old.st_mode & 07777) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.constData());
        return Reason(error);
    }
    const QString written = Finish(fd, bytes);
    if (!written.isEmpty()) {
        ::unlink(temporary.constData());
        return written;
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return RefusedHere(error) ? WriteInPlace(target, exists, bytes) : Reason(error);
    }
    return {};
}
