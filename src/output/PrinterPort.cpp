/*
 * Owns the one global port component and sends patterns to the address that the configuration
 * selects, read anew at each write.
 */
#include "output/PrinterPort.h"

#include "output/RegConfig.h"

TSmallPort *SmallPort = nullptr;

void InstallOutputPort(std::unique_ptr<TSmallPort> port)
{
    // Deleting null does nothing, so the first installation needs no special case.
    delete SmallPort;
    SmallPort = port.release();
}

bool OpenOutputPort(const PortFailureReport &report)
{
    InstallOutputPort(std::make_unique<TSmallPort>());
    SmallPort->SetOpened(true);
    if (SmallPort->Opened())
        return true;
    if (report)
        report(QStringLiteral("Cannot open Driver!"));
    return false;
}

void WriteOutputs(std::uint8_t pattern)
{
    if (!SmallPort)
        return;
    const std::int32_t lptPort = Config ? Config->LptPort.load() : 0;
    SmallPort->WriteByte(OutputAddress(lptPort), pattern);
}
