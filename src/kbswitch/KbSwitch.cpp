#include "kbswitch/KbSwitch.h"

#include "kbswitch/KeyBoardSwitch.h"
#include "output/PrinterPort.h"
#include "platform/WindowGeometry.h"
#include "shell/Language.h"

#include <QKeyEvent>
#include <QLabel>

namespace {

QLabel *BoldLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// The catalogue joins lines with a lone carriage return.
QString DisplayLines(QString text)
{
    return text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

} // namespace

TKbSwitchForm::TKbSwitchForm(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                         | Qt::WindowCloseButtonHint)
{
    PlaceClientWindow(this, ClientSize, true);
    setWindowTitle(QStringLiteral("Keyboard Switch"));
    for (auto &label : labels_)
        label = BoldLabel(this);
    for (int i = 1; i <= 8; ++i)
        Label(i)->move(ChannelLabelLeft, ChannelLabelTop + ChannelLabelPitch * i);
    Label(9)->move(HeadingPos);
    Label(10)->move(KeysLabelPos);
    Label(11)->move(FooterPos);

    switch_ = new TKeyBoardSwitch(this);
    switch_->setGeometry(SwitchRect);

    for (int i = 1; i <= 8; ++i)
        Label(i)->setText(GetLangText(182) + QStringLiteral(" %1").arg(i));
    Label(9)->setText(GetLangText(180));
    Label(10)->setText(DisplayLines(GetLangText(183) + QStringLiteral("\r\r\r") + GetLangText(184)));
    Label(11)->setText(GetLangText(181));
    for (QLabel *label : labels_)
        label->adjustSize();

    // Keys reach the window before any control.
    installEventFilter(this);
    for (QObject *child : children())
        child->installEventFilter(this);

    setFocusPolicy(Qt::StrongFocus);
    WriteOutputs(0);
}

TKbSwitchForm::~TKbSwitchForm() { WriteOutputs(0); }

bool TKbSwitchForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Only the digit row counts; the keypad's digits carry the keypad modifier.
        if (key->key() >= Qt::Key_0 && key->key() <= Qt::Key_9 && !(key->modifiers() & Qt::KeypadModifier))
            switch_->Key(QChar(u'0' + (key->key() - Qt::Key_0)));
        if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TKbSwitchForm::keyPressEvent(QKeyEvent *event)
{
    // There is no button to press or cancel: Escape and Enter do nothing.
    event->accept();
}
