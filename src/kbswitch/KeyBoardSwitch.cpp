/*
 * Keeps an eight-bit state that digit keys change; a handled key updates the state, writes it to
 * the port and then repaints from it, so the LEDs and the port follow one value.
 */
#include "kbswitch/KeyBoardSwitch.h"

#include "output/core/PrinterPort.h"
#include "output/core/RegConfig.h"
#include "widgets/Bitmaps.h"

#include <QPaintEvent>
#include <QPainter>

TKeyBoardSwitch::TKeyBoardSwitch(QWidget *owner)
    : QWidget(owner)
    , ledOff_(LoadBitmap(Bitmap::LedOff))
    , ledOn_(LoadBitmap(Bitmap::LedOn))
{
    ReadConfig();
    WriteOutputs(0);
}

void TKeyBoardSwitch::Key(QChar c)
{
    if (c >= QLatin1Char('1') && c <= QLatin1Char('8')) {
        // The digit gives the bit: '3' is bit 2 with mask 4, and its LED row starts at y = 34.
        const int bit = c.unicode() - '1';
        state_ ^= 1 << bit;
        WriteOutputs(static_cast<std::uint8_t>(state_));
        repaint(0, bit * LedHeight, width(), LedHeight);
    } else if (c == QLatin1Char('9') || c == QLatin1Char('0')) {
        state_ = c == QLatin1Char('9') ? 0xFF : 0;
        WriteOutputs(static_cast<std::uint8_t>(state_));
        repaint();
    }
}

void TKeyBoardSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    for (int bit = 0; bit < 8; ++bit)
        p.drawImage(0, bit * LedHeight, (state_ >> bit) & 1 ? ledOn_ : ledOff_);
}
