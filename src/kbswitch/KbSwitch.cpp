#include "kbswitch/KbSwitch.h"

#include "kbswitch/KeyBoardSwitch.h"
#include "output/core/PrinterPort.h"
#include "shell/core/Language.h"
#include "widgets/EnterPress.h"
#include "widgets/WindowGeometry.h"

#include <QGuiApplication>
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
    : QDialog(owner,
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowCloseButtonHint)
{
    PlaceClientWindow(this, ClientSize, true);
    PressFocusedButtonOnEnter(this);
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

TKbSwitchForm::~TKbSwitchForm()
{
    WriteOutputs(0);
}

bool TKbSwitchForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (const int digit = DigitRowKey(*key, keyCodes_); digit >= 0)
            switch_->Key(QChar(u'0' + digit));
        if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

TKbSwitchForm::KeyCodes TKbSwitchForm::PlatformKeyCodes()
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland")))
        return KeyCodes::X11;
    if (platform == QLatin1String("windows"))
        return KeyCodes::PcScanCodes;
    return KeyCodes::None;
}

int TKbSwitchForm::DigitRowKey(const QKeyEvent &event, KeyCodes codes)
{
    // The digit row is the physical keys 1..9, 0 in a row: PC scan codes
    // 2..11, and X adds 8 to those. The character a key gives depends on the
    // layout and the modifiers (the unshifted row of a French keyboard gives
    // "&", "é", ...; Shift+1 gives "!"), so match the key itself.
    const int offset = codes == KeyCodes::X11 ? 8 : 0;
    if (codes != KeyCodes::None && event.nativeScanCode() != 0) {
        const int scan = static_cast<int>(event.nativeScanCode()) - offset;
        return scan >= 2 && scan <= 11 ? (scan - 1) % 10 : -1;
    }
    // Without key codes, the best left is the digit the key gives; the
    // keypad's digits carry the keypad modifier.
    const int key = event.key();
    if (key >= Qt::Key_0 && key <= Qt::Key_9 && !(event.modifiers() & Qt::KeypadModifier))
        return key - Qt::Key_0;
    return -1;
}

void TKbSwitchForm::keyPressEvent(QKeyEvent *event)
{
    // There is no button to press or cancel: Escape and Enter do nothing.
    event->accept();
}
