#pragma once

#include "core/port/SmallPort.h"
#include "output/core/OwnedPort.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

// The program's port component; null until OpenOutputPort.
extern TSmallPort *SmallPort;

// How a failure to open the port reaches the user: the desktop program shows
// a message box, the programs without windows write a line.
using PortFailureReport = std::function<void(const QString &message)>;

// Creates and opens the port component with the lock of its output
// (InstallOwnedOutputPort); when it cannot be opened, hands "Cannot open Driver!"
// to report (when given), or, when another process holds the output, which
// process that is. Returns whether it opened.
bool OpenOutputPort(const PortFailureReport &report = {});

// Drops the component in place and its locks, then opens the port with the
// lock of its output (OpenOwnedOutputPort) and installs what that gives: the
// component, which never opens when another process holds the output, and the
// locks, held until the next call or the end of the process. The result's
// Port and Locks are moved out.
PortOpening InstallOwnedOutputPort(std::uint16_t address, const std::string &driverSetting);

// Tests and tools put their own component in place (replacing any earlier one),
// without a lock: every address may be written then.
void InstallOutputPort(std::unique_ptr<TSmallPort> port);

// Writes an output pattern to the data register of the port chosen now.
// Serialised; silently does nothing while the port is not open, or while
// another process holds the output the port setting reaches now.
void WriteOutputs(std::uint8_t pattern);
