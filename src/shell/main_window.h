#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QStatusBar;

// The main menu: the picture, five command buttons and a status bar with the
// hint of the control under the pointer. Each of the first four buttons opens
// its feature window modally and takes the hint notification back afterwards.
class TMenuForm : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize OuterSize { 552, 400 };
    static constexpr int StatusBarHeight = 20;
    static constexpr int ButtonLeft = 397;
    static constexpr int ButtonWidth = 136;
    static constexpr int ButtonHeight = 33;
    static constexpr int FirstButtonTop = 121;
    static constexpr int ButtonPitch = 37;

    explicit TMenuForm(const QString &picturePath);

    // Empty when the picture was loaded; else why it could not be.
    QString PictureError() const { return pictureError_; }

    QPushButton *ProgramFlowBut() const { return programFlowBut_; }
    QPushButton *KeyboardSwitchBut() const { return keyboardSwitchBut_; }
    QPushButton *SwitchClockBut() const { return switchClockBut_; }
    QPushButton *PortSettingsBut() const { return portSettingsBut_; }
    QPushButton *CloseBut() const { return closeBut_; }
    QStatusBar *StatusBar() const { return statusBar_; }
    QLabel *Picture() const { return picture_; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPushButton *AddButton(int row);
    void TakeHints();
    void OpenProgramFlow();
    void OpenKeyboardSwitch();
    void OpenSwitchClock();
    void OpenPortSettings();

    QLabel *picture_ = nullptr;
    QStatusBar *statusBar_ = nullptr;
    QPushButton *programFlowBut_ = nullptr;
    QPushButton *keyboardSwitchBut_ = nullptr;
    QPushButton *switchClockBut_ = nullptr;
    QPushButton *portSettingsBut_ = nullptr;
    QPushButton *closeBut_ = nullptr;
    QString pictureError_;
};

extern TMenuForm *MenuForm;
