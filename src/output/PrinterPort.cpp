#include "output/PrinterPort.h"

#include "output/RegConfig.h"

#include <QMessageBox>

TSmallPort *SmallPort = nullptr;

void InstallOutputPort(std::unique_ptr<TSmallPort> port)
{
    delete SmallPort;
    SmallPort = port.release();
}

bool OpenOutputPort()
{
    InstallOutputPort(std::make_unique<TSmallPort>());
    SmallPort->SetOpened(true);
    if (SmallPort->Opened())
        return true;
    QMessageBox box(QMessageBox::NoIcon, QString(), QStringLiteral("Cannot open Driver!"), QMessageBox::Ok);
    box.exec();
    return false;
}

void WriteOutputs(std::uint8_t pattern)
{
    if (!SmallPort)
        return;
    const std::int32_t lptPort = Config ? Config->LptPort.load() : 0;
    SmallPort->WriteByte(OutputAddress(lptPort), pattern);
}
