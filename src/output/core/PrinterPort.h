#pragma once

#include "core/port/SmallPort.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

constexpr std::uint16_t Lpt1DataRegister = 0x378;
constexpr std::uint16_t Lpt2DataRegister = 0x278;

// The data register of the port a setting selects: 0 is LPT1, anything else LPT2.
constexpr std::uint16_t OutputAddress(std::int32_t lptPort)
{
    return lptPort == 0 ? Lpt1DataRegister : Lpt2DataRegister;
}

// The program's port component; null until OpenOutputPort.
extern TSmallPort *SmallPort;

// How a failure to open the port reaches the user: the desktop program shows
// a message box, the programs without windows write a line.
using PortFailureReport = std::function<void(const QString &message)>;

// Creates and opens the port component with the lock of its output
// (OpenOwnedOutputPort); when it cannot be opened, hands "Cannot open Driver!"
// to report (when given), or, when another process holds the output, which
// process that is. Returns whether it opened.
bool OpenOutputPort(const PortFailureReport &report = {});

// Tests and tools put their own component in place (replacing any earlier one).
void InstallOutputPort(std::unique_ptr<TSmallPort> port);

// Writes an output pattern to the data register of the port chosen now.
// Serialised; silently does nothing while the port is not open.
void WriteOutputs(std::uint8_t pattern);
