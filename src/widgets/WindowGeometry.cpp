#include "widgets/WindowGeometry.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

constexpr const char *FixedSizeProperty = "zrl8FixedSize";
constexpr const char *RestoringProperty = "zrl8Restoring";

// A Wayland compositor may maximise a window whatever its size limits say
// (weston does, from its key binding and from the maximise box Qt's own
// decoration draws on every window), and a window that then keeps its size
// breaks the protocol: the compositor ends the connection and with it the
// program. So there a fixed size is a lower limit that the window returns to
// by itself; elsewhere it is a fixed size the window system knows.
bool SizeLimitsAreUnsafe()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void FixSize(QWidget *window, QSize size)
{
    if (!SizeLimitsAreUnsafe()) {
        window->setFixedSize(size);
        return;
    }
    window->setProperty(FixedSizeProperty, size);
    window->setMinimumSize(size);
    window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    window->resize(size);
}

// Offscreen and minimal platforms report frame margins that nobody draws.
bool DrawsFrames()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// The frame as the window system has it now. A widget's own frame geometry
// is brought up to date only by its next move or resize, and a window
// manager with little processor time to spare puts its frame on long after
// the window showed, without either.
QMargins FrameMargins(const QWidget *window)
{
    QWindow *handle = window->windowHandle();
    if (!DrawsFrames() || !handle)
        return {};
    return handle->frameMargins();
}

QSize Extent(const QMargins &margins)
{
    return { margins.left() + margins.right(), margins.top() + margins.bottom() };
}

// Places the client area so that the frame around it is centred.
void CentreOnScreen(QWidget *window, QSize client, const QMargins &margins)
{
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame(QPoint(), client + Extent(margins));
    frame.moveCenter(screen->availableGeometry().center());
    window->setGeometry(QRect(frame.topLeft() + QPoint(margins.left(), margins.top()), client));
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
        watch_.setInterval(WatchIntervalMs);
        connect(&watch_, &QTimer::timeout, this, &Placer::Watch);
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
            // The frame comes when the window manager gets round to it,
            // which may be seconds later under load, and need not move the
            // window: watch for it a while.
            if (DrawsFrames()) {
                sinceShown_.start();
                watch_.start();
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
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
    static constexpr int WatchIntervalMs = 20;
    static constexpr int WatchForMs = 10000;

    void Apply()
    {
        margins_ = FrameMargins(window_);
        const QSize client = outer_ ? size_ - Extent(margins_) : size_;
        if (window_->size() != client || window_->minimumSize() != client
            || (!SizeLimitsAreUnsafe() && window_->maximumSize() != client))
            FixSize(window_, client);
        if (centre_)
            CentreOnScreen(window_, client, margins_);
    }

    // Places the window again only when its frame is not the one it was
    // placed with, so that a window the user moved stays where it is.
    void Refit()
    {
        if (FrameMargins(window_) != margins_)
            Apply();
    }

    void Watch()
    {
        Refit();
        if (!window_->isVisible() || sinceShown_.hasExpired(WatchForMs))
            watch_.stop();
    }

    QWidget *window_;
    QSize size_;
    bool outer_;
    bool centre_;
    QMargins margins_;
    QTimer watch_;
    QElapsedTimer sinceShown_;
};

constexpr Qt::WindowStates Enlarged = Qt::WindowMaximized | Qt::WindowFullScreen;

class NormalStateKeeper : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::Show && type != QEvent::WindowStateChange && type != QEvent::Resize
            && type != QEvent::Paint && type != QEvent::LayoutRequest)
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || !widget->isWindow())
            return false;
        switch (type) {
        case QEvent::LayoutRequest:
            if (!SizeLimitsAreUnsafe())
                break;
            // A message box fixes its size afresh at every change of its
            // layout, and the enlarged size itself changes the layout: while
            // the window is enlarged it would shrink back under the
            // compositor's maximised state. Laid out again once normal.
            if (InEnlargedState(widget)) {
                widget->setProperty(LayoutPendingProperty, true);
                return true;
            }
            LetSizeGrowLater(widget);
            break;
        case QEvent::Resize:
            KeepSize(widget);
            break;
        case QEvent::Paint:
            if (widget->property(EnlargedProperty).toBool()) {
                // Asked back only once a picture of the enlarged size is on
                // its way: a Wayland compositor takes the request for the
                // state the window is already in until that picture arrives,
                // and would keep it maximised.
                widget->setProperty(EnlargedProperty, false);
                widget->setProperty(RestoringProperty, true);
                QTimer::singleShot(0, widget, [widget] {
                    if (widget->windowState() & Enlarged)
                        widget->setWindowState(widget->windowState() & ~Enlarged);
                });
            }
            break;
        default:
            if (widget->windowState() & Enlarged) {
                widget->setProperty(EnlargedProperty, true);
                widget->update();
            }
            if (type == QEvent::Show && SizeLimitsAreUnsafe())
                LetSizeGrowLater(widget);
            break;
        }
        return false;
    }

private:
    static bool InEnlargedState(const QWidget *widget)
    {
        return (widget->windowState() & Enlarged) || widget->property(EnlargedProperty).toBool()
            || widget->property(RestoringProperty).toBool();
    }

    // Message boxes and other dialogs fix their own size as they show and,
    // message boxes, whenever their layout changes: each time, the fixed
    // size becomes a lower limit that the window returns to.
    static void LetSizeGrowLater(QWidget *widget)
    {
        QTimer::singleShot(0, widget, [widget] {
            const QSize fixed = widget->minimumSize();
            if (fixed == widget->maximumSize() && !fixed.isEmpty())
                FixSize(widget, fixed);
        });
    }

    // Back to the size the window was given when something else resized it.
    static void KeepSize(QWidget *widget)
    {
        const QSize fixed = widget->property(FixedSizeProperty).toSize();
        if (!fixed.isValid())
            return;
        // Leaving the maximised state, the window keeps the size it has until
        // the compositor has agreed; Qt then goes back to the size from before.
        if (widget->size() == fixed) {
            widget->setProperty(RestoringProperty, false);
            if (widget->property(LayoutPendingProperty).toBool() && !InEnlargedState(widget)) {
                widget->setProperty(LayoutPendingProperty, false);
                QCoreApplication::postEvent(widget, new QEvent(QEvent::LayoutRequest));
            }
        }
        if (widget->size() == fixed || widget->property(RestoringProperty).toBool())
            return;
        QTimer::singleShot(0, widget, [widget, fixed] {
            if (!(widget->windowState() & Enlarged) && !widget->property(RestoringProperty).toBool()
                && widget->size() != fixed)
                widget->resize(fixed);
        });
    }

    static constexpr const char *EnlargedProperty = "zrl8Enlarged";
    static constexpr const char *LayoutPendingProperty = "zrl8LayoutPending";
};

} // namespace

void KeepWindowsNormal()
{
    static NormalStateKeeper *keeper = nullptr;
    if (keeper || !qApp)
        return;
    keeper = new NormalStateKeeper(qApp);
    qApp->installEventFilter(keeper);
}

void PlaceWindow(QWidget *window, QSize outer, bool centre)
{
    new Placer(window, outer, true, centre);
}

void PlaceClientWindow(QWidget *window, QSize client, bool centre)
{
    new Placer(window, client, false, centre);
}
