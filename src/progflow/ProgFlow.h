#pragma once
#include <QDialog>
class TProgramFlow : public QDialog {
    Q_OBJECT
public:
    explicit TProgramFlow(QWidget *owner) : QDialog(owner) {}
};
