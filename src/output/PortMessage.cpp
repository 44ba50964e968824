/*
 * Shows one message in a modal box and returns once it is closed.
 */
#include "output/PortMessage.h"

#include <QMessageBox>

void ShowPortMessage(const QString &message)
{
    QMessageBox box(QMessageBox::NoIcon, QString(), message, QMessageBox::Ok);
    box.exec();
}
