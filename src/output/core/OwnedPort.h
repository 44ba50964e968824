#pragma once

#include "core/port/SmallPort.h"

#include <QString>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class PortLock;

constexpr std::uint16_t Lpt1DataRegister = 0x378;
constexpr std::uint16_t Lpt2DataRegister = 0x278;

// The data register of the port a setting selects: 0 is LPT1, anything else LPT2.
constexpr std::uint16_t OutputAddress(std::int32_t lptPort)
{
    return lptPort == 0 ? Lpt1DataRegister : Lpt2DataRegister;
}

// The locks of the outputs one driver setting reaches, held for as long as
// this lives. A change of the port setting moves the writes to another
// output, whose lock is taken on the first write there.
class OutputLocks {
public:
    // Starts with the lock of the output at the address, taken already.
    OutputLocks(std::string driverSetting, std::uint16_t address, std::unique_ptr<PortLock> held);
    ~OutputLocks();
    OutputLocks(const OutputLocks &) = delete;
    OutputLocks &operator=(const OutputLocks &) = delete;

    // Whether this process may write to the address: its lock is held or can
    // be taken now.
    bool Owns(std::uint16_t address);

private:
    const std::string &NameFor(std::uint16_t address);

    std::mutex m_;
    const std::string driverSetting_;
    std::map<std::uint16_t, std::string> names_; // address -> lock file name
    std::map<std::string, std::unique_ptr<PortLock>> locks_;
    std::map<std::string, std::chrono::steady_clock::time_point> refused_;
};

// Opening the program's port together with the lock of the output it reaches,
// so that only one process drives an output at a time.
struct PortOpening {
    // Unlocked: the output's lock file cannot be taken (the directory, or a
    // file planted at its place), so the port is left alone.
    enum class Result { Opened, InUse, Unlocked, Failed };
    Result Outcome = Result::Failed;
    // InUse, Unlocked and Failed: one line naming the output and the reason.
    QString Text;
    // The component to install: open (Opened), or one that never opens.
    std::unique_ptr<TSmallPort> Port;
    // The locks that keep other processes off while Port writes; null when
    // the port did not open.
    std::unique_ptr<OutputLocks> Locks;
};

// Takes the lock of the output that the driver setting and the address reach,
// then makes and opens the port component. An output that another process
// holds is not touched at all: the component made then never opens. The
// caller holds the locks for as long as the component is in use; a lock of
// this process still held turns the opening away as another's would, and so
// does a lock that cannot be taken at all.
PortOpening OpenOwnedOutputPort(std::uint16_t address, const std::string &driverSetting);

// "LPT1 (0x378)", "LPT2 (0x278)", the trace file for a trace driver, the
// relay board for a board's driver.
QString OutputName(std::uint16_t address, const std::string &driverSetting);
