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

// No window of the program can be maximised or made full screen: each has a
// fixed size, its layout is drawn for it. A compositor may still ask (a
// Wayland compositor's key binding, or the maximise box its toolkit draws on
// every window) and, on Wayland, a window that then keeps its size is a
// protocol error that ends the program. Every top-level window, message boxes
// and file dialogs included, answers such a request by going back to its
// normal state. Call once, after the application object exists.
void KeepWindowsNormal();
