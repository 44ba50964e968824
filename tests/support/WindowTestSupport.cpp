/*
 * Lets a test answer modal windows from a timer, which keeps firing inside the modal window's own
 * event loop while the opening call is blocked.
 */
#include "WindowTestSupport.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

void AnswerNextModal(std::function<void(QWidget *)> answer)
{
    auto *timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer = std::move(answer)] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            // Stopped before answering, so an event loop run by answer cannot trigger it twice.
            timer->stop();
            timer->deleteLater();
            answer(modal);
        }
    });
    timer->start();
}

void PressMessageBoxButton(QWidget *box, int standardButton)
{
    if (auto *messageBox = qobject_cast<QMessageBox *>(box)) {
        if (QAbstractButton *button
            = messageBox->button(static_cast<QMessageBox::StandardButton>(standardButton))) {
            button->click();
            return;
        }
    }
}
