/*
 * Turns a driver string into a driver and guards its use with a mutex. Selection settles process
 * choice, environment and stored settings into one string, which is parsed and matched against the
 * driver table, whose entry makes the driver. TSmallPort then forwards calls to that driver:
 * opening must succeed before writes and read-backs pass, while Flush goes through in either
 * state.
 */
#include "core/port/SmallPort.h"

#include "core/Settings.h"
#include "core/port/PortChoice.h"
#include "core/port/drivers/DriverTable.h"
#include "core/port/drivers/ParallelDrivers.h"

#include <cstdlib>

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

PortSelection CurrentPortSelection()
{
    const PortSettings stored = ReadPortSettings();
    PortSelection selection;
    selection.options.activeLow = stored.activeLow;
    selection.options.channels = stored.channels;
    // Laid over the stored options afterwards, so it wins; the channel count comes from the
    // settings alone.
    const PortChoice choice = ProcessPortChoice();
    if (choice.activeLow)
        selection.options.activeLow = *choice.activeLow;
    // The first source present names the driver. The inverted lines are settled separately above,
    // so that choice holds with a driver from whichever source.
    if (choice.driver)
        selection.driver = *choice.driver;
    else if (const char *value = std::getenv("ZRL8_PORT_DRIVER"))
        selection.driver = value;
    else if (!stored.driver.isEmpty())
        selection.driver = stored.driver.toStdString();
    else
        selection.driver = DefaultDriverKind().name;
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
        if (!kind.list)
            continue;
        for (BoardInfo board : kind.list()) {
            board.kind = kind.name;
            boards.push_back(std::move(board));
        }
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
    // Opening while open does nothing, and a failed attempt leaves the port closed, so the next
    // call tries again. Closing only bars further writes here: the driver is kept and is not told.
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
    // The check and the write share one lock, so no write starts once SetOpened(false) has
    // returned.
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

bool TSmallPort::ShownPattern(std::uint8_t &pattern) const
{
    std::lock_guard lock(m_);
    return opened_ && driver_->ShownPattern(pattern);
}
