#include "output/core/OwnedPort.h"

#include "core/port/PortLock.h"
#include "output/core/PrinterPort.h"

#include <chrono>
#include <map>
#include <mutex>

namespace {

// A refused output is asked again at most this often, so that a program run
// writing every few milliseconds does not knock on the lock at every step.
constexpr auto RetryRefused = std::chrono::seconds(1);

struct Ownership {
    std::mutex m;
    bool active = false;
    std::string driverSetting;
    std::map<std::uint16_t, std::string> names; // address -> lock file name
    std::map<std::string, std::unique_ptr<PortLock>> locks;
    std::map<std::string, std::chrono::steady_clock::time_point> refused;
};

Ownership &TheOwnership()
{
    static Ownership ownership;
    return ownership;
}

const std::string &NameFor(Ownership &o, std::uint16_t address)
{
    auto it = o.names.find(address);
    if (it == o.names.end())
        it = o.names.emplace(address, PortLockName(o.driverSetting, address)).first;
    return it->second;
}

// USB and Modbus boards: one output each, named by the driver string.
bool IsBoardDriver(const std::string &driverSetting)
{
    const std::string kind = driverSetting.substr(0, driverSetting.find(':'));
    return kind != "auto" && kind != "ppdev" && kind != "ioport" && kind != "none" && kind != "trace";
}

QString HolderText(const QString &output, pid_t holder)
{
    if (holder > 0)
        return QStringLiteral("%1 is in use by process %2").arg(output).arg(holder);
    return QStringLiteral("%1 is in use by another process").arg(output);
}

} // namespace

QString OutputName(std::uint16_t address, const std::string &driverSetting)
{
    const std::string tracePrefix = "trace:";
    if (driverSetting.rfind(tracePrefix, 0) == 0)
        return QStringLiteral("the trace file %1")
            .arg(QString::fromStdString(driverSetting.substr(tracePrefix.size())));
    if (IsBoardDriver(driverSetting))
        return QStringLiteral("the relay board %1").arg(QString::fromStdString(driverSetting));
    const QString hex = QStringLiteral("0x%1").arg(address, 3, 16, QLatin1Char('0'));
    if (address == Lpt1DataRegister)
        return QStringLiteral("LPT1 (%1)").arg(hex);
    if (address == Lpt2DataRegister)
        return QStringLiteral("LPT2 (%1)").arg(hex);
    return QStringLiteral("the port %1").arg(hex);
}

PortOpening OpenOwnedOutputPort(std::uint16_t address, const std::string &driverSetting)
{
    Ownership &o = TheOwnership();
    PortOpening opening;
    std::unique_lock guard(o.m);
    // Our own earlier lock would turn us away.
    o.locks.clear();
    o.refused.clear();
    o.names.clear();
    o.driverSetting = driverSetting;
    o.active = true;

    const QString output = OutputName(address, driverSetting);
    const std::string path = PortLockDirectory() + "/" + NameFor(o, address);
    PortLock::Outcome lock = PortLock::Acquire(path);
    switch (lock.status) {
    case PortLock::Status::Held:
        // A port that never opens writes nothing, so it needs no lock later.
        o.active = false;
        guard.unlock();
        InstallOutputPort(std::make_unique<TSmallPort>(MakePortDriver("none")));
        opening.Outcome = PortOpening::Result::InUse;
        opening.Text = HolderText(output, lock.holder);
        return opening;
    case PortLock::Status::Unavailable:
        // Relays that stop because of a lock directory would be worse than the
        // chance of a second driver.
        opening.Warning = QStringLiteral("%1 is not locked against other processes: %2")
                              .arg(output, QString::fromStdString(lock.error));
        o.active = false;
        break;
    case PortLock::Status::Acquired:
        o.locks.emplace(NameFor(o, address), std::move(lock.lock));
        break;
    }
    guard.unlock();

    // The options (inverted lines, fewer channels) come with the selection.
    InstallOutputPort(
        std::make_unique<TSmallPort>(MakePortDriver(driverSetting, CurrentPortSelection().options)));
    SmallPort->SetOpened(true);
    if (SmallPort->Opened()) {
        opening.Outcome = PortOpening::Result::Opened;
        return opening;
    }
    guard.lock();
    o.locks.clear();
    o.active = false;
    opening.Outcome = PortOpening::Result::Failed;
    const QString reason = QString::fromStdString(SmallPort->OpenError());
    if (IsBoardDriver(driverSetting))
        // The driver's reason names the board.
        opening.Text = reason.isEmpty() ? QStringLiteral("%1 cannot be opened").arg(output)
                                        : QStringLiteral("the relay board cannot be opened: %1").arg(reason);
    else
        opening.Text = QStringLiteral("%1 cannot be opened with the driver \"%2\"")
                           .arg(output, QString::fromStdString(driverSetting))
            + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason);
    return opening;
}

bool OwnsOutput(std::uint16_t address)
{
    Ownership &o = TheOwnership();
    std::lock_guard guard(o.m);
    if (!o.active)
        return true;
    const std::string &name = NameFor(o, address);
    if (o.locks.count(name))
        return true;
    const auto now = std::chrono::steady_clock::now();
    if (auto it = o.refused.find(name); it != o.refused.end() && now - it->second < RetryRefused)
        return false;
    PortLock::Outcome lock = PortLock::Acquire(PortLockDirectory() + "/" + name);
    switch (lock.status) {
    case PortLock::Status::Acquired:
        o.locks.emplace(name, std::move(lock.lock));
        o.refused.erase(name);
        return true;
    case PortLock::Status::Held:
        o.refused[name] = now;
        return false;
    case PortLock::Status::Unavailable:
        return true;
    }
    return true;
}
