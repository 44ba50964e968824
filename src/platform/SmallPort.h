#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// How bytes reach an I/O port. Kept to the two operations the program needs,
// so that tests and new platforms can supply their own.
class PortDriver {
public:
    virtual ~PortDriver() = default;
    // Opens the access path; true when writes can be carried out.
    virtual bool Open() = 0;
    // Writes one byte; failures stay inside the driver.
    virtual void WriteByte(std::uint16_t address, std::uint8_t value) = 0;
};

// Makes the driver named by a setting: "auto", "ppdev", "ioport",
// "trace:PATH" or "none". Unknown names give a driver that never opens.
std::unique_ptr<PortDriver> MakePortDriver(const std::string &setting);

// The driver setting of this process: ZRL8_PORT_DRIVER, "auto" when unset.
std::string PortDriverSetting();

// The port-access component: created closed; setting Opened opens the driver.
// Writes are serialised, and dropped silently while the component is closed.
class TSmallPort {
public:
    // Without a driver, the component makes the one its setting names.
    explicit TSmallPort(std::unique_ptr<PortDriver> driver = nullptr);

    void SetOpened(bool opened);
    bool Opened() const;
    void WriteByte(std::uint16_t address, std::uint8_t value);

private:
    mutable std::mutex m_;
    std::unique_ptr<PortDriver> driver_;
    bool opened_ = false;
};
