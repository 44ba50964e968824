#pragma once

#include "core/AbruptEnd.h"
#include "output/core/PrinterPort.h"

#include <QDialog>
#include <array>

class QKeyEvent;
class QLabel;
class TKeyBoardSwitch;

// Switches the eight channels straight from the digit keys of the main
// keyboard. Opening and closing the window switch all relays off.
class TKbSwitchForm : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize ClientSize { 326, 237 };
    static constexpr int ChannelLabelLeft = 52;
    static constexpr int ChannelLabelTop = 40;
    static constexpr int ChannelLabelPitch = 17;
    static constexpr QPoint HeadingPos { 25, 20 };
    static constexpr QPoint KeysLabelPos { 180, 95 };
    static constexpr QPoint FooterPos { 10, 210 };
    static constexpr QRect SwitchRect { 122, 55, 20, 137 };

    explicit TKbSwitchForm(QWidget *owner = nullptr);
    ~TKbSwitchForm() override;

    // How the platform numbers the physical keys in its key events.
    enum class KeyCodes {
        None, // no usable codes: fall back to the key's digit
        X11, // X and Wayland key codes: 10..19 are the digit row 1..9, 0
        PcScanCodes, // PC scan codes (Windows, Linux evdev): 2..11
    };
    static KeyCodes PlatformKeyCodes();
    // The digit (0..9) of the main keyboard's digit row that the event's
    // physical key is, whatever the layout and modifiers; -1 for any other key.
    static int DigitRowKey(const QKeyEvent &event, KeyCodes codes);
    void SetKeyCodes(KeyCodes codes) { keyCodes_ = codes; }

    TKeyBoardSwitch *Switch() const { return switch_; }
    QLabel *Label(int number) const { return labels_.at(static_cast<std::size_t>(number - 1)); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::array<QLabel *, 11> labels_ {};
    TKeyBoardSwitch *switch_ = nullptr;
    KeyCodes keyCodes_ = PlatformKeyCodes();
    // Ended under the window, the program leaves the relays as closing does.
    AbruptEndGuard endGuard_ { [] { WriteOutputs(0); } };
};
