#include "output/core/PrinterPort.h"

#include "output/core/RegConfig.h"

TSmallPort *SmallPort = nullptr;

namespace {
// The locks of the installed component's outputs; null when none is in force.
std::unique_ptr<OutputLocks> outputLocks;
} // namespace

void InstallOutputPort(std::unique_ptr<TSmallPort> port)
{
    outputLocks.reset();
    delete SmallPort;
    SmallPort = port.release();
}

PortOpening InstallOwnedOutputPort(std::uint16_t address, const std::string &driverSetting)
{
    // Our own earlier lock would turn us away, and the earlier component
    // would keep a device the new one has to claim.
    InstallOutputPort(nullptr);
    PortOpening opening = OpenOwnedOutputPort(address, driverSetting);
    InstallOutputPort(std::move(opening.Port));
    outputLocks = std::move(opening.Locks);
    return opening;
}

bool OpenOutputPort(const PortFailureReport &report)
{
    const std::int32_t lptPort = Config ? Config->LptPort.load() : 0;
    const PortOpening opening = InstallOwnedOutputPort(OutputAddress(lptPort), PortDriverSetting());
    if (opening.Outcome == PortOpening::Result::Opened)
        return true;
    // The program still edits programs and the schedule that another process plays.
    QString text = QStringLiteral("Cannot open Driver!");
    if (opening.Outcome == PortOpening::Result::InUse || opening.Outcome == PortOpening::Result::Unlocked) {
        text = opening.Text + QStringLiteral(".\nThe program goes on without the port.");
        text[0] = text[0].toUpper();
    }
    if (report)
        report(text);
    return false;
}

void WriteOutputs(std::uint8_t pattern)
{
    if (!SmallPort)
        return;
    const std::int32_t lptPort = Config ? Config->LptPort.load() : 0;
    const std::uint16_t address = OutputAddress(lptPort);
    if (!outputLocks || outputLocks->Owns(address))
        SmallPort->WriteByte(address, pattern);
}
