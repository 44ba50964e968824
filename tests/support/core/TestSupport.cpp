/*
 * Gives tests a port that records and a settings store of their own. InstallRecordingPort chains
 * TSmallPort, RecordingDriver and PortLog, so that a byte written to the port ends up in the log
 * the caller holds.
 */
#include "TestSupport.h"

#include "output/core/PrinterPort.h"

#include <QSettings>

void PortLog::Add(std::uint16_t address, std::uint8_t value)
{
    std::lock_guard lock(m_);
    writes_.emplace_back(address, value);
}

std::vector<PortLog::Write> PortLog::Writes() const
{
    std::lock_guard lock(m_);
    return writes_;
}

std::vector<std::uint8_t> PortLog::Values() const
{
    std::lock_guard lock(m_);
    std::vector<std::uint8_t> values;
    for (const auto &[address, value] : writes_)
        values.push_back(value);
    return values;
}

void PortLog::Clear()
{
    std::lock_guard lock(m_);
    writes_.clear();
}

namespace {
class RecordingDriver final : public PortDriver {
public:
    explicit RecordingDriver(std::shared_ptr<PortLog> log)
        : log_(std::move(log))
    {
    }
    bool Open() override { return true; }
    void WriteByte(std::uint16_t address, std::uint8_t value) override { log_->Add(address, value); }

private:
    // Shared with the test, so the log outlives a port that is replaced.
    std::shared_ptr<PortLog> log_;
};
} // namespace

std::shared_ptr<PortLog> InstallRecordingPort()
{
    auto log = std::make_shared<PortLog>();
    auto port = std::make_unique<TSmallPort>(std::make_unique<RecordingDriver>(log));
    port->SetOpened(true);
    InstallOutputPort(std::move(port));
    return log;
}

TemporarySettings::TemporarySettings()
{
    // The path is kept per format, so both are set; QSettings objects that exist already keep
    // their old one.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
}

TemporarySettings::~TemporarySettings()
{
    // QSettings cannot give back the earlier path, so later objects are sent to a subdirectory
    // never made here instead of the user's settings.
    const QString elsewhere = dir_.path() + QStringLiteral("/gone");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, elsewhere);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, elsewhere);
}
