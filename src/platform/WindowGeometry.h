#pragma once

#include <QSize>

class QWidget;

// Gives a top-level window a fixed outer size, the client area being that
// size less the frame the window manager draws, and optionally centres it on
// its screen. The frame is known only once the window is on screen, so both
// are done again when it shows; where nothing draws a frame, the client area
// is the whole size.
void PlaceWindow(QWidget *window, QSize outer, bool centre);

// Centres a top-level window on the screen it is shown on.
void CentreOnScreen(QWidget *window);
