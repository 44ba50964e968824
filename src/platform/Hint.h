#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QWidget;

// The application-wide hint notification: one handler at a time is told the
// long hint of the control under the mouse pointer whenever it changes.
// Hints are the widgets' status tips; the long form is the part after the
// first "|", or the whole text when there is none.
class HintNotification : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const QString &)>;

    static HintNotification &Instance();

    // Routes the notification to handler until someone else takes it or
    // owner is destroyed.
    void Take(QObject *owner, Handler handler);
    // The current long hint (of the control last entered).
    QString CurrentHint() const { return current_; }

    static QString LongHint(const QString &hint);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    HintNotification();
    void Show(QWidget *widget);

    QPointer<QObject> owner_;
    Handler handler_;
    QString current_;
};
