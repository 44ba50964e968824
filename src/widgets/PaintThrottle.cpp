/*
 * Filters the window's UpdateRequest events: one passes and restarts the clock, early ones are
 * swallowed and replaced by a single posted request.
 */
#include "widgets/PaintThrottle.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

PaintThrottle::PaintThrottle(QWidget *window)
    : QObject(window)
    , window_(window)
{
    deferred_.setSingleShot(true);
    connect(&deferred_, &QTimer::timeout, this, [this] {
        QCoreApplication::postEvent(window_, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
    });
    window_->installEventFilter(this);
}

bool PaintThrottle::eventFilter(QObject *, QEvent *event)
{
    if (event->type() != QEvent::UpdateRequest)
        return false;
    if (sinceLastPaint_.isValid() && sinceLastPaint_.elapsed() < IntervalMs) {
        // A request 4 ms after the last one passed starts an 11 ms timer; further early ones join
        // it.
        if (!deferred_.isActive())
            deferred_.start(IntervalMs - static_cast<int>(sinceLastPaint_.elapsed()));
        return true;
    }
    sinceLastPaint_.start();
    return false;
}
