/*
 * Watches the application's enter and leave events, derives the long hint of the control under the
 * pointer and hands it to the current handler when it changes.
 */
#include "platform/Hint.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

HintNotification &HintNotification::Instance()
{
    static HintNotification *instance = new HintNotification;
    return *instance;
}

HintNotification::HintNotification()
{
    if (auto *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

void HintNotification::Take(QObject *owner, Handler handler)
{
    if (auto *app = QCoreApplication::instance()) {
        // Qt runs the filter installed last first, so installing again moves this one to the
        // front. It also covers an instance made before the application object existed.
        app->removeEventFilter(this);
        app->installEventFilter(this);
    }
    // The new handler is not told the present hint; it first hears of the next change.
    owner_ = owner;
    handler_ = std::move(handler);
}

QString HintNotification::LongHint(const QString &hint)
{
    // "Open|Open a file" gives "Open a file"; without a bar the whole text is used.
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    return bar < 0 ? hint : hint.mid(bar + 1);
}

void HintNotification::Show(QWidget *widget)
{
    const QString hint = widget ? LongHint(widget->statusTip()) : QString();
    if (hint == current_)
        return;
    current_ = hint;
    if (owner_ && handler_)
        handler_(current_);
}

bool HintNotification::eventFilter(QObject *watched, QEvent *event)
{
    if (!watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    switch (event->type()) {
    case QEvent::Enter:
        Show(widget);
        break;
    case QEvent::Leave:
        // The pointer goes back to an enclosing control; if it enters a
        // sibling instead, that sibling's Enter follows and wins.
        Show(widget->isWindow() ? nullptr : widget->parentWidget());
        break;
    case QEvent::StatusTip:
        // Hints go only where the notification sends them.
        return true;
    default:
        break;
    }
    return false;
}
