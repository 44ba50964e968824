#include "widgets/EnterPress.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>

namespace {

class EnterPress : public QObject {
public:
    explicit EnterPress(QWidget *window)
        : QObject(window)
        , window_(window)
    {
        window->installEventFilter(this);
    }

protected:
    // A key the focus widget left alone travels up to the window, where it
    // arrives here before the window's own handling (a dialog's default button).
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        auto *button = qobject_cast<QPushButton *>(window_->focusWidget());
        if (!button || button->window() != window_ || !button->isVisible() || !button->isEnabled())
            return false;
        key->accept();
        button->click();
        return true;
    }

private:
    QWidget *window_;
};

} // namespace

void PressFocusedButtonOnEnter(QWidget *window)
{
    new EnterPress(window);
}
