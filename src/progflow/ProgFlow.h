#pragma once
#include <QDialog>
class TProgramFlow : public QDialog {
public:
    explicit TProgramFlow(QWidget *owner) : QDialog(owner) {}
};
