#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

// One process at a time drives an output: a lock file per output, held with
// flock for as long as the port is open. The kernel drops the lock when the
// holder ends, however it ends, so a crash never leaves the port blocked. The
// file records the holder's process id for the message of the one turned away.
class PortLock {
public:
    ~PortLock();
    PortLock(const PortLock &) = delete;
    PortLock &operator=(const PortLock &) = delete;

    const std::string &Path() const { return path_; }

    enum class Status { Acquired, Held, Unavailable };
    struct Outcome {
        Status status = Status::Unavailable;
        std::unique_ptr<PortLock> lock; // Acquired
        pid_t holder = 0; // Held: 0 when the holder has not recorded itself yet
        std::string error; // Unavailable: the file and the reason
    };
    // Never waits for the holder.
    static Outcome Acquire(const std::string &path);
    // The lock of an output (a PortLockName): in PortLockDirectory(), and,
    // where that is not the shared directory, in the shared one too when it
    // exists, where a process of another user (the service) may hold it. A
    // lock there that this process cannot read is a lock it cannot take.
    static Outcome AcquireOutput(const std::string &name);

private:
    PortLock(std::string path, int fd)
        : path_(std::move(path))
        , fd_(fd)
    {
    }
    static Outcome Take(const std::string &path, bool create, int &error);
    std::string path_;
    int fd_;
    // Held in the shared directory besides, by a process that cannot write there.
    std::unique_ptr<PortLock> shared_;
};

// The shared directory, /run/zrl8 (the package's, for root and the group
// plugdev, $ZRL8_LOCK_DIR in its place when set) when this process may write
// there, else $XDG_RUNTIME_DIR/zrl8 (the user's own, made mode 0700 when
// missing). Never a world-writable directory: a lock that another user can
// plant or hold would let them keep the port from this process.
std::string PortLockDirectory();

// The file name of the lock for the output a driver setting and an address
// reach (the driver table's OutputKind): the address for the drivers of the
// parallel port (so that they share one), the file for a trace, the driver
// string alone for a relay board (it has one output, whatever the address).
std::string PortLockName(const std::string &driverSetting, std::uint16_t address);
