#include "widgets/Hint.h"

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
        app->removeEventFilter(this);
        app->installEventFilter(this);
    }
    owner_ = owner;
    handler_ = std::move(handler);
    // The new owner starts from what the pointer is on now, not from the last
    // hint some other window was shown.
    const auto *window = qobject_cast<QWidget *>(owner);
    const bool inOwnersWindow = hovered_ && (!window || hovered_->window() == window->window());
    current_ = inOwnersWindow ? HintOf(hovered_) : QString();
    if (handler_)
        handler_(current_);
}

QString HintNotification::LongHint(const QString &hint)
{
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    return bar < 0 ? hint : hint.mid(bar + 1);
}

QString HintNotification::HintOf(const QWidget *widget)
{
    for (; widget; widget = widget->isWindow() ? nullptr : widget->parentWidget()) {
        if (!widget->statusTip().isEmpty())
            return LongHint(widget->statusTip());
    }
    return {};
}

void HintNotification::Show(const QWidget *widget)
{
    Deliver(HintOf(widget));
}

void HintNotification::Deliver(const QString &hint)
{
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
        hovered_ = widget;
        Show(widget);
        break;
    case QEvent::Leave:
        // The pointer goes back to an enclosing control; if it enters a
        // sibling instead, that sibling's Enter follows and wins. A late Leave
        // of a control the pointer had already left changes nothing.
        if (!hovered_ || hovered_ == widget || widget->isAncestorOf(hovered_)) {
            hovered_ = widget->isWindow() ? nullptr : widget->parentWidget();
            Show(hovered_);
        }
        break;
    case QEvent::StatusTip:
        // Hints go only where the notification sends them.
        return true;
    default:
        break;
    }
    return false;
}
