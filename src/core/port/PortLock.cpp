#include "core/port/PortLock.h"

#include "core/port/drivers/DriverTable.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char *SharedLockDirectory = "/run/zrl8";

// A holder records itself right after it has the lock; one turned away in
// between waits this long for the record before it reports an unnamed holder.
constexpr auto RecordWait = std::chrono::milliseconds(200);
constexpr auto RecordPoll = std::chrono::milliseconds(10);

std::string Reason(int error)
{
    return std::strerror(error);
}

pid_t ReadHolder(int fd)
{
    char text[32] = {};
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return 0;
    char *end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    if (end == text || pid <= 0)
        return 0;
    // A record left by a holder that has gone (one that could not clear it)
    // must not name an unrelated process; EPERM means it exists.
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
        return 0;
    return static_cast<pid_t>(pid);
}

void RecordHolder(int fd)
{
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%ld\n", static_cast<long>(getpid()));
    if (ftruncate(fd, 0) == 0 && n > 0)
        (void)!pwrite(fd, text, static_cast<std::size_t>(n), 0);
}

// Opens the lock file, creating it when missing. Lock files are never removed:
// removing one while another process opens it would let two hold "the" lock.
// O_NOFOLLOW keeps a link planted in a shared lock directory from redirecting
// the write of the process id.
int OpenLockFile(const std::string &path, bool create, int &error)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0)
            return fd;
        if (errno == EACCES) {
            // Another user's lock file: the lock still works read-only, only
            // the process id cannot be recorded.
            fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (fd >= 0)
                return fd;
        }
        if (errno != ENOENT || !create) {
            error = errno;
            return -1;
        }
        // Only the group of the lock directory may open it, so that nobody
        // else can hold it with a read-only descriptor.
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0660);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST) {
            error = errno;
            return -1;
        }
    }
    error = EAGAIN;
    return -1;
}

// $ZRL8_LOCK_DIR stands in for the package's directory, for tests and for
// an installation elsewhere.
std::string SharedDirectory()
{
    const char *dir = std::getenv("ZRL8_LOCK_DIR");
    return dir && *dir ? std::string(dir) : std::string(SharedLockDirectory);
}

std::uint64_t Fnv1a(const std::string &text)
{
    std::uint64_t hash = 14695981039346656037ULL;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    return hash;
}

std::string Hex(std::uint64_t value, int digits)
{
    char text[24];
    std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}

} // namespace

PortLock::~PortLock()
{
    // Nobody holds it any more; the next holder writes its own id.
    (void)!ftruncate(fd_, 0);
    close(fd_);
}

PortLock::Outcome PortLock::Acquire(const std::string &path)
{
    int error = 0;
    return Take(path, true, error);
}

PortLock::Outcome PortLock::AcquireOutput(const std::string &name)
{
    const std::string own = PortLockDirectory();
    Outcome outcome = Acquire(own + "/" + name);
    if (outcome.status != Status::Acquired)
        return outcome;
    std::string shared = SharedDirectory();
    struct stat sharedInfo { };
    struct stat ownInfo { };
    if (stat(shared.c_str(), &sharedInfo) != 0) {
        if (errno == ENOENT)
            return outcome;
        Outcome refused;
        refused.error = shared + ": " + Reason(errno);
        return refused;
    }
    if (stat(own.c_str(), &ownInfo) == 0 && ownInfo.st_dev == sharedInfo.st_dev
        && ownInfo.st_ino == sharedInfo.st_ino)
        return outcome;
    // A process that cannot write there cannot make a lock there either: a
    // missing one is nobody's.
    int error = 0;
    Outcome there = Take(shared + "/" + name, false, error);
    if (there.status == Status::Unavailable && error == ENOENT)
        return outcome;
    if (there.status != Status::Acquired)
        return there;
    outcome.lock->shared_ = std::move(there.lock);
    return outcome;
}

PortLock::Outcome PortLock::Take(const std::string &path, bool create, int &error)
{
    Outcome outcome;
    const int fd = OpenLockFile(path, create, error);
    if (fd < 0) {
        outcome.error = path + ": " + Reason(error);
        return outcome;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            error = errno;
            outcome.error = path + ": " + Reason(errno);
            close(fd);
            return outcome;
        }
        outcome.status = Status::Held;
        const auto giveUp = std::chrono::steady_clock::now() + RecordWait;
        while ((outcome.holder = ReadHolder(fd)) == 0 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(RecordPoll);
        close(fd);
        return outcome;
    }
    RecordHolder(fd);
    outcome.status = Status::Acquired;
    outcome.lock.reset(new PortLock(path, fd));
    return outcome;
}

std::string PortLockDirectory()
{
    // The package's directory (systemd-tmpfiles makes it, for root and the
    // group plugdev): no other user can plant a file there or hold one open.
    std::string shared = SharedDirectory();
    struct stat info { };
    if (lstat(shared.c_str(), &info) == 0 && S_ISDIR(info.st_mode)
        && faccessat(AT_FDCWD, shared.c_str(), W_OK | X_OK, AT_EACCESS) == 0)
        return shared;
    if (geteuid() == 0 && shared == SharedLockDirectory) {
        if (mkdir(shared.c_str(), 0755) == 0 || errno == EEXIST)
            return shared;
    }
    // A user without it keeps the locks in a directory of their own; a world
    // writable one such as /run/lock would let anyone hold the port.
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return shared;
    std::string own = std::string(runtime) + "/zrl8";
    if (mkdir(own.c_str(), 0700) != 0 && errno != EEXIST)
        return own;
    if (lstat(own.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid()
        && (info.st_mode & 077) != 0)
        (void)!chmod(own.c_str(), 0700);
    return own;
}

std::string PortLockName(const std::string &driverSetting, std::uint16_t address)
{
    const DriverOutput output = OutputOfDriver(driverSetting);
    switch (output.kind) {
    case OutputKind::Trace:
        if (!output.choice.target.empty()) {
            // Two spellings of one file, a hard link among them, are one
            // output: the file is known by its device and inode. One that
            // is missing is made here, empty, so that every process names it
            // so before the first write.
            const std::string &target = output.choice.target;
            struct stat info { };
            if (stat(target.c_str(), &info) != 0 && errno == ENOENT) {
                const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                if (fd >= 0)
                    close(fd);
            }
            if (stat(target.c_str(), &info) == 0)
                return "zrl8-" + output.choice.kind + "-" + Hex(static_cast<std::uint64_t>(info.st_dev), 8)
                    + "-" + Hex(static_cast<std::uint64_t>(info.st_ino), 16) + ".lock";
            // A file that cannot be made is written by nobody; named by its path all the same.
            std::error_code ec;
            const auto absolute = std::filesystem::absolute(output.choice.target, ec);
            auto canonical = std::filesystem::weakly_canonical(absolute, ec);
            if (ec)
                canonical = absolute.lexically_normal();
            return "zrl8-" + output.choice.kind + "-" + Hex(Fnv1a(canonical.string()), 16) + ".lock";
        }
        break;
    case OutputKind::Parallel:
        return "zrl8-port-0x" + Hex(address, 3) + ".lock";
    case OutputKind::Board:
        break;
    }
    // A relay board has one output, whatever the address, and one lock
    // however its string is spelled.
    std::string safeKind;
    for (char c : output.choice.kind)
        safeKind += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return "zrl8-" + safeKind + "-" + Hex(Fnv1a(OutputIdentity(driverSetting)), 16) + ".lock";
}
