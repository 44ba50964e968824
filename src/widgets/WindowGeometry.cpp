#include "widgets/WindowGeometry.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

// Offscreen and minimal platforms report frame margins that nobody draws.
bool DrawsFrames()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

QSize FrameSize(const QWidget *window)
{
    if (!DrawsFrames())
        return { 0, 0 };
    return (window->frameGeometry().size() - window->geometry().size()).expandedTo(QSize(0, 0));
}

void CentreOnScreen(QWidget *window)
{
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

// A title bar never shows an empty title: Qt fills in the application's
// name. A blank one keeps the caption empty, as the window asked.
void KeepCaptionBlank(QWidget *window)
{
    QWindow *handle = window->windowHandle();
    if (handle && window->windowTitle().isEmpty() && handle->title().isEmpty())
        handle->setTitle(QStringLiteral(" "));
}

class Placer : public QObject {
public:
    Placer(QWidget *window, QSize size, bool outer, bool centre)
        : QObject(window)
        , window_(window)
        , size_(size)
        , outer_(outer)
        , centre_(centre)
    {
        Apply();
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Show:
            KeepCaptionBlank(window_);
            Apply();
            // Window managers may report their decorations a moment after
            // mapping without moving the window.
            for (int delay : { 0, 150 }) {
                QTimer::singleShot(delay, window_, [placer = QPointer<Placer>(this)] {
                    if (placer)
                        placer->Refit();
                });
            }
            break;
        case QEvent::Move:
            // The window manager moves a window when it puts the frame on.
            Refit();
            break;
        case QEvent::WindowTitleChange:
            KeepCaptionBlank(window_);
            break;
        default:
            break;
        }
        return false;
    }

private:
    void Apply()
    {
        frame_ = FrameSize(window_);
        const QSize client = outer_ ? size_ - frame_ : size_;
        if (window_->size() != client || window_->minimumSize() != window_->maximumSize())
            window_->setFixedSize(client);
        if (centre_)
            CentreOnScreen(window_);
    }

    // Places the window again only when its frame is not the one it was
    // placed with, so that a window the user moved stays where it is.
    void Refit()
    {
        if (FrameSize(window_) != frame_)
            Apply();
    }

    QWidget *window_;
    QSize size_;
    bool outer_;
    bool centre_;
    QSize frame_;
};

} // namespace

void PlaceWindow(QWidget *window, QSize outer, bool centre)
{
    new Placer(window, outer, true, centre);
}

void PlaceClientWindow(QWidget *window, QSize client, bool centre)
{
    new Placer(window, client, false, centre);
}
