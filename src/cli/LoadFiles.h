#pragma once

// Reads a program or a switch table for a verb, refusing what a verb must not
// run, with the reason naming the file.

#include "progflow/core/ProgramStep.h"
#include "swclock/core/SwitchPoint.h"

#include <QString>
#include <optional>
#include <vector>

// The steps of an .abl file, or nothing with the reason in error ("FILE: ...").
std::optional<std::vector<ProgramStep>> LoadProgramFile(const QString &fileName, QString *error);

// The table of a switch clock file, or nothing with the reason in error. A
// file the desktop program would open as a fresh table (missing, empty, a
// count of 0) or one cut short is refused: a service must not run an empty
// schedule because its file went missing.
std::optional<SwitchTable> LoadScheduleFile(const QString &fileName, QString *error);
