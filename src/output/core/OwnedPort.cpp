#include "output/core/OwnedPort.h"

#include "core/port/PortLock.h"
#include "core/port/drivers/DriverTable.h"
#include "core/port/drivers/ParallelDrivers.h"

namespace {

// A refused output is asked again at most this often, so that a program run
// writing every few milliseconds does not knock on the lock at every step.
constexpr auto RetryRefused = std::chrono::seconds(1);

QString HolderText(const QString &output, pid_t holder)
{
    if (holder > 0)
        return QStringLiteral("%1 is in use by process %2").arg(output).arg(holder);
    return QStringLiteral("%1 is in use by another process").arg(output);
}

} // namespace

OutputLocks::OutputLocks(std::string driverSetting, std::uint16_t address, std::unique_ptr<PortLock> held)
    : driverSetting_(std::move(driverSetting))
{
    locks_.emplace(NameFor(address), std::move(held));
}

OutputLocks::~OutputLocks() = default;

const std::string &OutputLocks::NameFor(std::uint16_t address)
{
    auto it = names_.find(address);
    if (it == names_.end())
        it = names_.emplace(address, PortLockName(driverSetting_, address)).first;
    return it->second;
}

bool OutputLocks::Owns(std::uint16_t address)
{
    std::lock_guard guard(m_);
    const std::string &name = NameFor(address);
    if (locks_.count(name))
        return true;
    const auto now = std::chrono::steady_clock::now();
    if (auto it = refused_.find(name); it != refused_.end() && now - it->second < RetryRefused)
        return false;
    PortLock::Outcome lock = PortLock::AcquireOutput(name);
    switch (lock.status) {
    case PortLock::Status::Acquired:
        locks_.emplace(name, std::move(lock.lock));
        refused_.erase(name);
        return true;
    case PortLock::Status::Held:
    case PortLock::Status::Unavailable:
        // Without its lock this process does not drive the output.
        refused_[name] = now;
        return false;
    }
    return false;
}

QString OutputName(std::uint16_t address, const std::string &driverSetting)
{
    const DriverOutput output = OutputOfDriver(driverSetting);
    switch (output.kind) {
    case OutputKind::Trace:
        return QStringLiteral("the trace file %1").arg(QString::fromStdString(output.choice.target));
    case OutputKind::Board:
        return QStringLiteral("the relay board %1").arg(QString::fromStdString(driverSetting));
    case OutputKind::Parallel:
        break;
    }
    const QString hex = QStringLiteral("0x%1").arg(address, 3, 16, QLatin1Char('0'));
    if (address == Lpt1DataRegister)
        return QStringLiteral("LPT1 (%1)").arg(hex);
    if (address == Lpt2DataRegister)
        return QStringLiteral("LPT2 (%1)").arg(hex);
    return QStringLiteral("the port %1").arg(hex);
}

PortOpening OpenOwnedOutputPort(std::uint16_t address, const std::string &driverSetting)
{
    PortOpening opening;
    const QString output = OutputName(address, driverSetting);
    PortLock::Outcome lock = PortLock::AcquireOutput(PortLockName(driverSetting, address));
    switch (lock.status) {
    case PortLock::Status::Held:
        // A port that never opens writes nothing, so it needs no lock later.
        opening.Port = std::make_unique<TSmallPort>(MakeNoneDriver());
        opening.Outcome = PortOpening::Result::InUse;
        opening.Text = HolderText(output, lock.holder);
        return opening;
    case PortLock::Status::Unavailable:
        // A lock that cannot be taken is no lock: another process, or another
        // user who planted the file, could drive the output at the same time.
        opening.Port = std::make_unique<TSmallPort>(MakeNoneDriver());
        opening.Outcome = PortOpening::Result::Unlocked;
        opening.Text = QStringLiteral("%1 cannot be locked against other processes: %2")
                           .arg(output, QString::fromStdString(lock.error));
        return opening;
    case PortLock::Status::Acquired:
        break;
    }

    // The options (inverted lines, fewer channels) come with the selection.
    opening.Port
        = std::make_unique<TSmallPort>(MakePortDriver(driverSetting, CurrentPortSelection().options));
    opening.Port->SetOpened(true);
    if (opening.Port->Opened()) {
        opening.Locks = std::make_unique<OutputLocks>(driverSetting, address, std::move(lock.lock));
        opening.Outcome = PortOpening::Result::Opened;
        return opening;
    }
    opening.Outcome = PortOpening::Result::Failed;
    const QString reason = QString::fromStdString(opening.Port->OpenError());
    if (OutputOfDriver(driverSetting).kind == OutputKind::Board)
        // The driver's reason names the board.
        opening.Text = reason.isEmpty() ? QStringLiteral("%1 cannot be opened").arg(output)
                                        : QStringLiteral("the relay board cannot be opened: %1").arg(reason);
    else
        opening.Text = QStringLiteral("%1 cannot be opened with the driver \"%2\"")
                           .arg(output, QString::fromStdString(driverSetting))
            + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason);
    return opening;
}
