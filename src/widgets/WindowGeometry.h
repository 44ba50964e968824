#pragma once

#include <QSize>

class QWidget;

// The one placement routine of every top-level window. The design gives a
// window either its outer size, the client area being that size less the
// frame the window manager draws (where nothing draws a frame, the client
// area is the whole size), or its client area, the frame coming on top. The
// window gets that fixed size and, when centre is set, its frame is centred
// on its screen. The frame is known only once the window is on screen, so
// both are done again when it shows and whenever the frame the window
// manager reports changes; a move by the user is kept.
//
// An empty caption stays blank on the title bar: left to itself, Qt shows
// the application's name there instead.
void PlaceWindow(QWidget *window, QSize outer, bool centre);
void PlaceClientWindow(QWidget *window, QSize client, bool centre);
