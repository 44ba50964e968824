#include "shell/config.h"

#include "output/core/RegConfig.h"
#include "shell/core/Language.h"
#include "widgets/EnterPress.h"
#include "widgets/Hint.h"
#include "widgets/WindowGeometry.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>

TConfigForm::TConfigForm(QWidget *owner)
    : QDialog(owner,
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowCloseButtonHint)
{
    PlaceClientWindow(this, ClientSize, true);
    PressFocusedButtonOnEnter(this);
    // The design's box was measured in another font: the label takes what
    // its text needs.
    auto *label = new QLabel(QStringLiteral("LPT port:"), this);
    label->move(LabelPos);
    label->adjustSize();
    okBut_ = new QPushButton(this);
    okBut_->setGeometry(OKButRect);
    cancelBut_ = new QPushButton(this);
    cancelBut_->setGeometry(CancelButRect);
    lpt1_ = new QRadioButton(QStringLiteral("LPT1"), this);
    lpt1_->setGeometry(LPT1Rect);
    lpt2_ = new QRadioButton(QStringLiteral("LPT2"), this);
    lpt2_->setGeometry(LPT2Rect);
    setTabOrder(okBut_, cancelBut_);
    setTabOrder(cancelBut_, lpt1_);
    setTabOrder(lpt1_, lpt2_);

    connect(okBut_, &QPushButton::clicked, this, &TConfigForm::OKButClick);
    okBut_->setDefault(true);
    connect(cancelBut_, &QPushButton::clicked, this, &QDialog::reject);

    setWindowTitle(GetLangText(234));
    okBut_->setText(GetLangText(232));
    cancelBut_->setText(GetLangText(233));

    ReadConfig();
    (Config->LptPort == 0 ? lpt1_ : lpt2_)->setChecked(true);
}

void TConfigForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // This dialog shows no hints; it takes them so that no other window does.
    HintNotification::Instance().Take(this, [](const QString &) {});
}

void TConfigForm::keyPressEvent(QKeyEvent *event)
{
    // Neither button answers Escape.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TConfigForm::OKButClick()
{
    const std::int32_t previous = Config->LptPort;
    Config->LptPort = lpt1_->isChecked() ? 0 : 1;
    const QString failure = WriteConfig();
    if (!failure.isEmpty()) {
        // The choice is not in effect unless it was stored; the user may try
        // again or cancel.
        Config->LptPort = previous;
        QMessageBox::warning(
            this, windowTitle(), QStringLiteral("The port setting could not be saved.\n%1").arg(failure));
        return;
    }
    accept();
}
