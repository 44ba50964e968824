#include "platform/WindowGeometry.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace {

void Apply(QWidget *window, QSize outer, bool centre)
{
    const QSize frame = window->frameGeometry().size() - window->geometry().size();
    window->setFixedSize(outer - frame);
    if (centre)
        CentreOnScreen(window);
}

class Placer : public QObject {
public:
    Placer(QWidget *window, QSize outer, bool centre)
        : QObject(window), window_(window), outer_(outer), centre_(centre)
    {
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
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
    window->move(frame.topLeft());
}
