#pragma once

#include "core/port/PortDriver.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Makes the driver named by a driver string (see DriverKinds() for the
// syntax). Invalid strings give a driver that never opens and says why.
std::unique_ptr<PortDriver> MakePortDriver(const std::string &setting, const PortOptions &options = {});

// Why a driver string is not valid, in one line; empty when it is.
std::string DriverStringError(const std::string &setting);

// The driver of this process: the process's choice (PortChoice.h), else
// ZRL8_PORT_DRIVER, else the setting Options/Driver, else the default kind of
// the driver table; with the options of the settings file, inverted lines as
// the process's choice says.
struct PortSelection {
    std::string driver;
    PortOptions options;
};
PortSelection CurrentPortSelection();

// The driver string of this process (see CurrentPortSelection).
std::string PortDriverSetting();

// The boards of every kind that can be searched for.
std::vector<BoardInfo> ListBoards();

// The port-access component: created closed; setting Opened opens the driver.
// Writes are serialised, and dropped silently while the component is closed.
class TSmallPort {
public:
    // Without a driver, the component makes the one CurrentPortSelection names.
    explicit TSmallPort(std::unique_ptr<PortDriver> driver = nullptr);

    void SetOpened(bool opened);
    bool Opened() const;
    void WriteByte(std::uint16_t address, std::uint8_t value);
    // Why the last SetOpened(true) failed; empty when it did not.
    std::string OpenError() const;
    // Waits for writes still on their way to a board (see PortDriver::Flush).
    bool Flush(std::chrono::milliseconds timeout);
    // See PortDriver::ShownPattern; false while closed.
    bool ShownPattern(std::uint8_t &pattern) const;

private:
    mutable std::mutex m_;
    std::unique_ptr<PortDriver> driver_;
    bool opened_ = false;
};
