#pragma once

#include <functional>

class QWidget;

// The program's start-up: the text catalogue from beside the executable, the
// application object, the main window, then the message loop. Returns the
// process's exit status. shown, when given, is called once the main window is
// on screen (for measuring start-up).
// The face every window is laid out for: the platform's default family at
// 8 points. Call after the application object exists.
void UseProgramFont();

int StartProgram(int argc, char **argv, const std::function<void(QWidget *)> &shown = {});
