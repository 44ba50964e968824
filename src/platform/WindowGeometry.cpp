/*
 * Fixes a window's outer size by subtracting the measured frame, and optionally centres it.
 * PlaceWindow does this at once and installs a Placer, which repeats it when the window shows and
 * corrects the size when it moves, since the frame can change once the window is on screen.
 */
#include "platform/WindowGeometry.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace {

void FitSize(QWidget *window, QSize outer)
{
    // Offscreen and minimal platforms report frame margins that nobody draws.
    const QString platform = QGuiApplication::platformName();
    const bool drawsFrames = platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
    QSize frame(0, 0);
    // With an outer size of 400 x 300 and a frame adding 8 x 30, the client area becomes 392 x
    // 270. Negative differences count as no frame.
    if (drawsFrames)
        frame = (window->frameGeometry().size() - window->geometry().size()).expandedTo(QSize(0, 0));
    // Repeated calls with an unchanged frame leave the window alone; equal minimum and maximum
    // sizes mean it is already fixed.
    if (window->size() != outer - frame || window->minimumSize() != window->maximumSize())
        window->setFixedSize(outer - frame);
}

void Apply(QWidget *window, QSize outer, bool centre)
{
    FitSize(window, outer);
    if (centre)
        CentreOnScreen(window);
}

class Placer : public QObject {
public:
    // As a child of the window, the filter is deleted along with it.
    Placer(QWidget *window, QSize outer, bool centre)
        : QObject(window), window_(window), outer_(outer), centre_(centre)
    {
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The window manager moves a window when it puts the frame on.
        if (event->type() == QEvent::Move)
            FitSize(window_, outer_);
        if (event->type() == QEvent::Show) {
            Apply(window_, outer_, centre_);
            // Window managers report their decorations a moment after mapping.
            for (int delay : {0, 150}) {
                QTimer::singleShot(delay, window_, [w = QPointer<QWidget>(window_), o = outer_, c = centre_] {
                    if (w)
                        Apply(w, o, c);
                });
            }
        }
        return false;
    }

private:
    QWidget *window_;
    QSize outer_;
    bool centre_;
};

} // namespace

void PlaceWindow(QWidget *window, QSize outer, bool centre)
{
    Apply(window, outer, centre);
    window->installEventFilter(new Placer(window, outer, centre));
}

void CentreOnScreen(QWidget *window)
{
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    // For a top-level window, move() places the frame's corner, so the frame is what gets centred.
    window->move(frame.topLeft());
}
