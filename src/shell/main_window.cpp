/*
 * Builds the main menu window and runs the four feature windows from it. The constructor reads the
 * configuration, opens the output port, loads the picture and lays out the controls; a picture
 * failure is only recorded, for StartProgram to check before it shows the window. A click on a
 * feature button blocks in that window's exec() until it closes. The windows share one hint
 * receiver, so this one claims it when shown and again after each feature window.
 */
#include "shell/main_window.h"

#include "kbswitch/KbSwitch.h"
#include "output/PortMessage.h"
#include "output/core/PrinterPort.h"
#include "output/core/RegConfig.h"
#include "progflow/ProgFlow.h"
#include "shell/config.h"
#include "shell/core/Language.h"
#include "swclock/SwClockForm.h"
#include "widgets/EnterPress.h"
#include "widgets/Hint.h"
#include "widgets/JpegImage.h"
#include "widgets/WindowGeometry.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>

// Null until StartProgram creates the window, and null again once it has deleted it after the
// event loop.
TMenuForm *MenuForm = nullptr;

namespace {

QIcon ProgramIcon()
{
    // Eight relay lamps on a board: the program's own mark.
    QPixmap pixmap(32, 32);
    pixmap.fill(QColor(0x1B, 0x3A, 0x6B));
    QPainter p(&pixmap);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 8; ++i) {
        // Lamps 0, 3 and 6 are bright and the rest dark. Four stand in a row: lamp 6 is drawn at x
        // = 2 + 2 * 7 = 16, y = 6 + 12 = 18.
        p.setBrush(i % 3 == 0 ? QColor(0xFF, 0x01, 0x19) : QColor(0x96, 0x28, 0x26));
        p.drawEllipse(QRect(2 + (i % 4) * 7, 6 + (i / 4) * 12, 6, 6));
    }
    return QIcon(pixmap);
}

} // namespace

TMenuForm::TMenuForm(const QString &picturePath)
    : QWidget(nullptr,
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setWindowIcon(ProgramIcon());
    ReadConfig();
    OpenOutputPort(ShowPortMessage);

    PlaceWindow(this, OuterSize, true);
    PressFocusedButtonOnEnter(this);

    picture_ = new QLabel(this);
    picture_->move(0, 0);
    QImage image;
    // On failure the label stays without a pixmap and the constructor carries on, leaving the
    // reason in pictureError_.
    if (LoadJpegImage(picturePath, &image, &pictureError_)) {
        picture_->setPixmap(QPixmap::fromImage(image));
        picture_->resize(image.size());
    }

    statusBar_ = new QStatusBar(this);
    statusBar_->setSizeGripEnabled(false);
    statusBar_->setGeometry(0, height() - StatusBarHeight, width(), StatusBarHeight);

    programFlowBut_ = AddButton(0);
    keyboardSwitchBut_ = AddButton(1);
    switchClockBut_ = AddButton(2);
    portSettingsBut_ = AddButton(3);
    closeBut_ = AddButton(4);
    connect(programFlowBut_, &QPushButton::clicked, this, &TMenuForm::OpenProgramFlow);
    connect(keyboardSwitchBut_, &QPushButton::clicked, this, &TMenuForm::OpenKeyboardSwitch);
    connect(switchClockBut_, &QPushButton::clicked, this, &TMenuForm::OpenSwitchClock);
    connect(portSettingsBut_, &QPushButton::clicked, this, &TMenuForm::OpenPortSettings);
    connect(closeBut_, &QPushButton::clicked, this, &QWidget::close);

    setWindowTitle(GetLangText(100));
    QPushButton *buttons[]
        = { programFlowBut_, keyboardSwitchBut_, switchClockBut_, portSettingsBut_, closeBut_ };
    // The array order ties each button to its texts: index 3, the port settings, takes caption 104
    // and status tip 109.
    for (int i = 0; i < 5; ++i) {
        buttons[i]->setText(GetLangText(101 + i));
        buttons[i]->setStatusTip(GetLangText(106 + i));
    }
}

QPushButton *TMenuForm::AddButton(int row)
{
    auto *button = new QPushButton(this);
    // Row 4 starts at 121 + 37 * 4 = 269; a pitch of 37 and a height of 33 leave 4 pixels between
    // buttons.
    button->setGeometry(ButtonLeft, FirstButtonTop + ButtonPitch * row, ButtonWidth, ButtonHeight);
    return button;
}

void TMenuForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    TakeHints();
}

void TMenuForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The status bar spans the bottom of whatever client area the frame leaves.
    statusBar_->setGeometry(0, height() - StatusBarHeight, width(), StatusBarHeight);
}

void TMenuForm::TakeHints()
{
    HintNotification::Instance().Take(
        this, [bar = statusBar_](const QString &hint) { bar->showMessage(hint); });
}

void TMenuForm::OpenProgramFlow()
{
    {
        // The inner block destroys the form before TakeHints runs, so its whole teardown is over
        // when the hints come back here. The other openers follow the same order.
        TProgramFlow form(this);
        form.exec();
    }
    TakeHints();
}

void TMenuForm::OpenKeyboardSwitch()
{
    {
        TKbSwitchForm form(this);
        form.exec();
    }
    TakeHints();
}

void TMenuForm::OpenSwitchClock()
{
    {
        // Create returns null after a failed load, which it has already reported. The hints must
        // be taken back even then, because the form's constructor had claimed them.
        if (auto form = TSwitchClockForm::Create(this))
            form->exec();
    }
    TakeHints();
}

void TMenuForm::OpenPortSettings()
{
    {
        TConfigForm form(this);
        form.exec();
    }
    TakeHints();
}
