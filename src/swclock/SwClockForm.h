#pragma once
#include <QDialog>
#include <memory>
class TSwitchClockForm : public QDialog {
public:
    explicit TSwitchClockForm(QWidget *owner) : QDialog(owner) {}
    static std::unique_ptr<TSwitchClockForm> Create(QWidget *owner)
    {
        return std::make_unique<TSwitchClockForm>(owner);
    }
};
