/*
 * Transfers a step list to or from a file on a worker thread. Execute clears the previous result
 * and runs Read or Write between setting and restoring the wait cursor; work on the list and the
 * cursor goes through Synchronize, while file access stays on the worker.
 */
#include "progflow/File_Handle.h"

#include "core/SaveFile.h"
#include "progflow/MyList.h"

#include <QGuiApplication>
#include <new>

TFile::TFile(TMyList *list)
    : List(list)
{
}

void TFile::Execute()
{
    Synchronize([] { QGuiApplication::setOverrideCursor(Qt::WaitCursor); });
    Failed = false;
    Error = AblError::None;
    ErrorText.clear();
    if (Writing)
        Write();
    else
        Read();
    Synchronize([] { QGuiApplication::restoreOverrideCursor(); });
}

void TFile::Read()
{
    AblRead result;
    // Catching this here lets Execute go on to restore the cursor.
    try {
        result = ReadAblFile(FileName);
    } catch (const std::bad_alloc &) {
        result = { {}, AblError::ReadFailed, QStringLiteral("Not enough memory to read the file") };
    }
    if (result.Error != AblError::None) {
        Failed = true;
        Error = result.Error;
        ErrorText = result.Reason;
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
    // Encoding all steps in one request means the saved bytes come from a single state of the
    // list.
    Synchronize([this, &bytes] { bytes = EncodeAbl(List->Steps()); });
    ErrorText = SaveFileContents(FileName, bytes);
    Failed = !ErrorText.isEmpty();
}
