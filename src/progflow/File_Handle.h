#pragma once

#include "core/Thread.h"
#include "progflow/core/AblFormat.h"

#include <QString>

class TMyList;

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
    // Set when the operation failed, ErrorText saying why; Error says what
    // kept a file from being read (None for a failed write).
    bool Failed = false;
    AblError Error = AblError::None;
    QString ErrorText;

protected:
    void Execute() override;

private:
    void Read();
    void Write();
};
