#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QWidget;

// The application-wide hint notification: one handler at a time is told the
// long hint of the control under the mouse pointer whenever it changes.
// Hints are the widgets' status tips; the long form is the part after the
// first "|", or the whole text when there is none. A control without a hint
// shows that of the nearest enclosing control that has one, so a list's hint
// covers its body and the editors lying on it.
class HintNotification : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const QString &)>;

    static HintNotification &Instance();

    // Routes the notification to handler until someone else takes it or
    // owner is destroyed. The handler is told at once the hint under the
    // pointer in owner's window (empty elsewhere), so that nothing shown for
    // the previous owner lingers.
    void Take(QObject *owner, Handler handler);
    // The current long hint (of the control last entered).
    QString CurrentHint() const { return current_; }

    static QString LongHint(const QString &hint);
    // The long hint shown for widget: its own, else that of the nearest
    // enclosing widget that has one; empty for none.
    static QString HintOf(const QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    HintNotification();
    void Show(const QWidget *widget);
    void Deliver(const QString &hint);

    QPointer<QObject> owner_;
    Handler handler_;
    // The innermost widget the pointer was last seen in.
    QPointer<QWidget> hovered_;
    QString current_;
};
