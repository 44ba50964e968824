#include "progflow/File_Handle.h"

#include "core/SaveFile.h"
#include "progflow/MyList.h"
#include "progflow/core/AblFormat.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <new>

namespace {
const QString InvalidFileType = QStringLiteral("Invalid file type");
}

AblReadResult ReadAbl(QIODevice &device)
{
    AblReadResult result;
    QByteArray bytes;
    char buffer[64 * 1024];
    for (;;) {
        const qint64 n = device.read(buffer, sizeof buffer);
        if (n < 0) {
            result.ErrorText = device.errorString();
            return result;
        }
        if (n == 0)
            break;
        bytes.append(buffer, n);
    }
    std::optional<std::vector<ProgramStep>> steps = DecodeAbl(bytes);
    if (!steps) {
        result.ErrorText = InvalidFileType;
        return result;
    }
    result.Steps = std::move(*steps);
    return result;
}

TFile::TFile(TMyList *list)
    : List(list)
{
}

std::unique_ptr<QIODevice> TFile::OpenSource()
{
    return std::make_unique<QFile>(FileName);
}

void TFile::Execute()
{
    Synchronize([] { QGuiApplication::setOverrideCursor(Qt::WaitCursor); });
    Failed = false;
    ErrorText.clear();
    if (Writing)
        Write();
    else
        Read();
    Synchronize([] { QGuiApplication::restoreOverrideCursor(); });
}

void TFile::Read()
{
    // A device such as /dev/zero never ends: it would fill the memory.
    const QFileInfo info(FileName);
    if (info.exists() && !info.isFile()) {
        Failed = true;
        ErrorText = QStringLiteral("Not a file");
        return;
    }
    std::unique_ptr<QIODevice> source = OpenSource();
    if (!source->open(QIODevice::ReadOnly)) {
        Failed = true;
        ErrorText = source->errorString();
        return;
    }
    AblReadResult result;
    try {
        result = ReadAbl(*source);
    } catch (const std::bad_alloc &) {
        result = { {}, QStringLiteral("Not enough memory to read the file") };
    }
    source->close();
    if (!result.ErrorText.isEmpty()) {
        Failed = true;
        ErrorText = result.ErrorText;
        return;
    }
    // One request fills the list: far cheaper than one per step, and the
    // user never sees a half-loaded program.
    Synchronize([this, &result] {
        List->SetPaintEnabled(false);
        List->setEnabled(false);
        List->ReplaceSteps(std::move(result.Steps));
        List->SetPaintEnabled(true);
        List->setEnabled(true);
    });
}

void TFile::Write()
{
    QByteArray bytes;
    Synchronize([this, &bytes] { bytes = EncodeAbl(List->Steps()); });
    ErrorText = SaveFileContents(FileName, bytes);
    Failed = !ErrorText.isEmpty();
}
