/*
 * Paints the low eight bits of a stored pattern as a row of LED images inside a sunken frame.
 */
#include "output/StatusLeds.h"

#include "widgets/Bitmaps.h"

#include <QPainter>

TStatus::TStatus(QWidget *owner)
    : QFrame(owner)
    , ledOn_(LoadBitmap(Bitmap::LedOn))
    , ledOff_(LoadBitmap(Bitmap::LedOff))
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    setFixedSize(Width, Height);
}

void TStatus::ShowState(std::int32_t step, std::int32_t pattern)
{
    step_ = step;
    pattern_ = pattern;
    update();
}

void TStatus::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter p(this);
    // Bit 0 is leftmost: pattern 5 lights the images at x = 1 and x = 31.
    for (int bit = 0; bit < 8; ++bit) {
        const bool lit = (pattern_ >> bit) & 1;
        p.drawImage(LedLeft + LedPitch * bit, LedTop, lit ? ledOn_ : ledOff_);
    }
}
