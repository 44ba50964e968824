#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>

// A column of eight LEDs holding the channel state and writing it to the
// port on every digit key: 1..8 flip a channel, 9 switches all on, 0 all off.
class TKeyBoardSwitch : public QWidget {
    Q_OBJECT
public:
    static constexpr int LedHeight = 17;

    // Reads the port setting and switches all relays off.
    explicit TKeyBoardSwitch(QWidget *owner);

    // Applies one digit character; anything else is ignored.
    void Key(QChar c);

    std::int32_t State() const { return state_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::int32_t state_ = 0;
    QImage ledOff_;
    QImage ledOn_;
};
