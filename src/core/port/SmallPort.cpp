#include "core/port/SmallPort.h"

#include "core/Settings.h"
#include "core/port/drivers/DriverTable.h"
#include "core/port/drivers/ParallelDrivers.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace {

std::mutex handlerMutex;
PortEventHandler handler;

std::mutex overrideMutex;
std::optional<std::string> driverOverride;
std::optional<bool> activeLowOverride;

} // namespace

std::uint8_t PortOptions::ChannelMask() const
{
    const int count = std::clamp(channels, 0, 8);
    return static_cast<std::uint8_t>((1u << count) - 1);
}

std::uint8_t PortOptions::Lines(std::uint8_t pattern) const
{
    const auto kept = static_cast<std::uint8_t>(pattern & ChannelMask());
    return activeLow ? static_cast<std::uint8_t>(~kept) : kept;
}

std::uint8_t PortOptions::Pattern(std::uint8_t lines) const
{
    const auto levels = activeLow ? static_cast<std::uint8_t>(~lines) : lines;
    return static_cast<std::uint8_t>(levels & ChannelMask());
}

void SetPortEventHandler(PortEventHandler newHandler)
{
    std::lock_guard lock(handlerMutex);
    handler = std::move(newHandler);
}

void ReportPortEvent(const PortEvent &event)
{
    std::lock_guard lock(handlerMutex);
    if (handler)
        handler(event);
}

std::unique_ptr<PortDriver> MakePortDriver(const std::string &setting, const PortOptions &options)
{
    std::string error;
    const auto choice = ParseDriverString(setting, error);
    if (!choice)
        return MakeNoneDriver(error);
    for (const auto &kind : DriverKinds()) {
        if (choice->kind == kind.name)
            return kind.make(*choice, options);
    }
    return MakeNoneDriver();
}

std::string DriverStringError(const std::string &setting)
{
    std::string error;
    return ParseDriverString(setting, error) ? std::string() : error;
}

void SetDriverOverride(const QString &driver)
{
    std::lock_guard lock(overrideMutex);
    if (driver.isEmpty())
        driverOverride.reset();
    else
        driverOverride = driver.toStdString();
}

void SetActiveLowOverride(bool activeLow)
{
    std::lock_guard lock(overrideMutex);
    activeLowOverride = activeLow;
}

void ClearPortOverrides()
{
    std::lock_guard lock(overrideMutex);
    driverOverride.reset();
    activeLowOverride.reset();
}

PortSelection CurrentPortSelection()
{
    const PortSettings stored = ReadPortSettings();
    PortSelection selection;
    selection.options.activeLow = stored.activeLow;
    selection.options.channels = stored.channels;
    std::lock_guard lock(overrideMutex);
    if (activeLowOverride)
        selection.options.activeLow = *activeLowOverride;
    if (driverOverride)
        selection.driver = *driverOverride;
    else if (const char *value = std::getenv("ZRL8_PORT_DRIVER"))
        selection.driver = value;
    else if (!stored.driver.isEmpty())
        selection.driver = stored.driver.toStdString();
    else
        selection.driver = "auto";
    return selection;
}

std::string PortDriverSetting()
{
    return CurrentPortSelection().driver;
}

std::vector<BoardInfo> ListBoards()
{
    std::vector<BoardInfo> boards;
    for (const auto &kind : DriverKinds()) {
        if (kind.list)
            kind.list(boards);
    }
    return boards;
}

TSmallPort::TSmallPort(std::unique_ptr<PortDriver> driver)
{
    if (driver) {
        driver_ = std::move(driver);
    } else {
        const PortSelection selection = CurrentPortSelection();
        driver_ = MakePortDriver(selection.driver, selection.options);
    }
}

void TSmallPort::SetOpened(bool opened)
{
    std::lock_guard lock(m_);
    if (opened && !opened_)
        opened_ = driver_->Open();
    else if (!opened)
        opened_ = false;
}

bool TSmallPort::Opened() const
{
    std::lock_guard lock(m_);
    return opened_;
}

void TSmallPort::WriteByte(std::uint16_t address, std::uint8_t value)
{
    std::lock_guard lock(m_);
    if (opened_)
        driver_->WriteByte(address, value);
}

std::string TSmallPort::OpenError() const
{
    std::lock_guard lock(m_);
    return opened_ ? std::string() : driver_->OpenError();
}

bool TSmallPort::Flush(std::chrono::milliseconds timeout)
{
    // Not under the lock: writes from other threads go on while this waits.
    return driver_->Flush(timeout);
}
