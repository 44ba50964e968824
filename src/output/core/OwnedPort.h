#pragma once

#include <QString>
#include <cstdint>
#include <string>

// Opening the program's port together with the lock of the output it reaches,
// so that only one process drives an output at a time.
struct PortOpening {
    enum class Result { Opened, InUse, Failed };
    Result Outcome = Result::Failed;
    // InUse and Failed: one line naming the output and the reason.
    QString Text;
    // Opened without a lock, because none could be made: the reason.
    QString Warning;
};

// Takes the lock of the output that the driver setting and the address reach,
// then installs and opens the port component (InstallOutputPort). An output
// that another process holds is not touched at all: the component installed
// then never opens. The lock is held until the next call or the end of the
// process; a lock directory that cannot be used leaves the port unlocked.
PortOpening OpenOwnedOutputPort(std::uint16_t address, const std::string &driverSetting);

// Whether this process may write to the address. A change of the port setting
// moves the writes to another output, whose lock is taken here on the first
// write; without a lock in force (a component installed by a test or a tool)
// every address is allowed.
bool OwnsOutput(std::uint16_t address);

// "LPT1 (0x378)", "LPT2 (0x278)", or the trace file for "trace:PATH".
QString OutputName(std::uint16_t address, const std::string &driverSetting);
