#pragma once

#include <QFrame>
#include <QImage>
#include <cstdint>

// A row of eight LEDs mirroring an output pattern, channel 1 at the left.
class TStatus : public QFrame {
    Q_OBJECT
public:
    static constexpr int Width = 123;
    static constexpr int Height = 19;
    static constexpr int LedLeft = 1;
    static constexpr int LedTop = 1;
    static constexpr int LedPitch = 15;

    explicit TStatus(QWidget *owner = nullptr);

    // Stores both values and draws the row at once. Bits above 7 are ignored.
    void ShowState(std::int32_t step, std::int32_t pattern);

    std::int32_t Step() const { return step_; }
    std::int32_t Pattern() const { return pattern_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::int32_t step_ = 0;
    std::int32_t pattern_ = 0;
    QImage ledOn_;
    QImage ledOff_;
};
