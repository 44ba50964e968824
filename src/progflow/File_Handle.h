#pragma once

#include "core/Thread.h"
#include "progflow/core/ProgramStep.h"

#include <QString>
#include <memory>
#include <optional>
#include <vector>

class QIODevice;
class TMyList;

// Reads a whole program file from a device. Empty ErrorText means success.
struct AblReadResult {
    std::vector<ProgramStep> Steps;
    QString ErrorText;
};
AblReadResult ReadAbl(QIODevice &device);

// Writes the program of a step list to an .abl file or reads one into it, on
// a thread of its own while the UI thread waits with WaitFor. The file is read
// whole before the list is touched, so a bad or unreadable file leaves the
// list as it was; a save replaces the old file only once the new one is
// complete (SaveFileContents says where it has to write in place).
class TFile : public TThread {
public:
    explicit TFile(TMyList *list);
    ~TFile() override { Discard(); }

    TMyList *List;
    QString FileName;
    bool Writing = false;
    // Set when the operation failed, ErrorText saying why.
    bool Failed = false;
    QString ErrorText;

protected:
    void Execute() override;
    // Where a read comes from; tests substitute a failing device.
    virtual std::unique_ptr<QIODevice> OpenSource();

private:
    void Read();
    void Write();
};
