/*
 * Reads small files with a bound on memory and refuses anything that is not a regular file.
 * ReadLimited opens, checks and reads through one descriptor and reports failures as values;
 * ReadFirstLine builds on it and adds the path to the reason. ReadableSecretWarning stands apart
 * and looks at permissions alone.
 */
#include "core/ReadLimited.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Closes the descriptor on every way out.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : fd_(fd)
    {
    }
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would close the same descriptor twice, perhaps after its number had been given to
    // another file.
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

LimitedRead Failed(ReadFailure failure, QString reason)
{
    LimitedRead result;
    result.Failure = failure;
    result.Reason = std::move(reason);
    return result;
}
} // namespace

QString NotAFileReason()
{
    return QStringLiteral("Not a file");
}

LimitedRead ReadLimited(const QString &path, qsizetype limit)
{
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer. It has no
    // effect on the regular files that are read.
    const Descriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0)
        return Failed(ReadFailure::CannotOpen, qt_error_string(errno));
    // Checked on what was opened, not on the name, which may change between.
    struct stat status { };
    if (::fstat(fd.Get(), &status) != 0)
        return Failed(ReadFailure::ReadFailed, qt_error_string(errno));
    // Opening a directory for reading succeeds, so it has to be caught here. It has its own
    // failure value, although the text is the same, so that callers can tell it apart.
    if (S_ISDIR(status.st_mode))
        return Failed(ReadFailure::Directory, NotAFileReason());
    if (!S_ISREG(status.st_mode))
        return Failed(ReadFailure::NotAFile, NotAFileReason());

    LimitedRead result;
    // The size is only a hint: the file may grow or shrink while it is read.
    result.Bytes.resize(std::clamp<qsizetype>(static_cast<qsizetype>(status.st_size), 0, limit));
    qsizetype have = 0;
    for (;;) {
        // A full buffer does not prove the end of the file, so it grows until read returns 0 or
        // the limit is reached. With limit 4097, a 20-byte file fills its 20 bytes, the buffer
        // grows to 4096, and the next read finds the end. Growing first also keeps the requested
        // length above zero, so that 0 can mean the end.
        if (have == result.Bytes.size()) {
            if (have >= limit)
                break;
            result.Bytes.resize(std::min(limit, std::max<qsizetype>(have * 2, 4096)));
        }
        const ssize_t n = ::read(
            fd.Get(), result.Bytes.data() + have, static_cast<std::size_t>(result.Bytes.size() - have));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // The error text is made before the descriptor's destructor runs, whose close could
            // change errno.
            return Failed(ReadFailure::ReadFailed, qt_error_string(errno));
        }
        if (n == 0)
            break;
        have += n;
    }
    // Drops the unused rest of the buffer. Bytes beyond the limit are left out without a failure.
    result.Bytes.truncate(have);
    return result;
}

bool ReadFirstLine(const QString &path, qsizetype limit, QByteArray &line, QString &error)
{
    // One byte more than allowed is asked for, because a result of exactly limit bytes could not
    // show whether the file went on.
    const LimitedRead read = ReadLimited(path, limit + 1);
    if (read.Failure != ReadFailure::None) {
        error = QStringLiteral("%1: %2").arg(path, read.Reason);
        return false;
    }
    if (read.Bytes.size() > limit) {
        error = QStringLiteral("%1: too large for a password file").arg(path);
        return false;
    }
    // A file without a line feed is one line. One carriage return is dropped as well, so
    // "secret\r\n" gives "secret"; an empty file gives an empty line and true.
    const qsizetype end = read.Bytes.indexOf('\n');
    line = end < 0 ? read.Bytes : read.Bytes.left(end);
    if (line.endsWith('\r'))
        line.chop(1);
    return true;
}

QString ReadableSecretWarning(const QString &path)
{
    // Mode 0640 gives the warning, 0600 does not. A missing file has no permissions and so gives
    // none.
    if (!(QFileInfo(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup)))
        return QString();
    return QStringLiteral("warning: %1 can be read by other users (chmod 600 it)").arg(path);
}
