#include "output/core/PrinterPort.h"

#include "output/core/OwnedPort.h"
#include "output/core/RegConfig.h"

TSmallPort *SmallPort = nullptr;

void InstallOutputPort(std::unique_ptr<TSmallPort> port)
{
    delete SmallPort;
    SmallPort = port.release();
}

bool OpenOutputPort(const PortFailureReport &report)
{
    const std::int32_t lptPort = Config ? Config->LptPort.load() : 0;
    const PortOpening opening = OpenOwnedOutputPort(OutputAddress(lptPort), PortDriverSetting());
    if (opening.Outcome == PortOpening::Result::Opened)
        return true;
    // The program still edits programs and the schedule that another process plays.
    QString text = QStringLiteral("Cannot open Driver!");
    if (opening.Outcome == PortOpening::Result::InUse) {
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
    if (OwnsOutput(address))
        SmallPort->WriteByte(address, pattern);
}
