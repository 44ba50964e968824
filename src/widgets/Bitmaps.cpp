/*
 * Paints the pictures with QPainter at each request instead of loading them. LoadBitmap turns a
 * number into a call of one of three helpers, for a digit, an LED or a button face, and each
 * helper fills an image with its background and draws a shape on it. Nothing is cached, so asking
 * twice for a number paints twice.
 */
#include "widgets/Bitmaps.h"

#include <QPainter>
#include <QPolygon>
#include <array>

namespace {

constexpr QSize DigitSize { 10, 17 };
constexpr QSize LedSize { 15, 17 };
constexpr QSize ButtonSize { 20, 16 };

// Seven segments, so that the digits look the same whatever fonts exist.
QImage DrawDigit(int digit)
{
    // Segments a..g as rectangles inside the 10 x 17 cell.
    static const std::array<QRect, 7> segments { {
        { 3, 1, 4, 2 }, // a: top
        { 7, 3, 2, 5 }, // b: upper right
        { 7, 10, 2, 5 }, // c: lower right
        { 3, 15, 4, 2 }, // d: bottom
        { 1, 10, 2, 5 }, // e: lower left
        { 1, 3, 2, 5 }, // f: upper left
        { 3, 8, 4, 2 }, // g: middle
    } };
    // Indexed by the digit; the letters name the segments above. 2 is "abdeg", all but the lower
    // right and upper left bars.
    static const std::array<const char *, 10> lit { "abcdef", "bc", "abdeg", "abcdg", "bcfg", "acdfg",
        "acdefg", "abc", "abcdefg", "abcdfg" };
    QImage image(DigitSize, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    // digit must be 0 to 9, which LoadBitmap checks before the call. A letter's distance from 'a'
    // is its place in segments: 'g' gives 6, the middle bar.
    for (const char *s = lit[static_cast<std::size_t>(digit)]; *s; ++s)
        p.fillRect(segments[static_cast<std::size_t>(*s - 'a')], QColor(0xC0, 0xC0, 0xC0));
    return image;
}

// Drawn without antialiasing so that the picture holds exactly two colours.
QImage DrawLed(QRgb colour)
{
    QImage image(LedSize, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgb(colour));
    // Without a pen the disc spans x 1 to 13 and y 2 to 14, leaving one black pixel at either side
    // and two above and below.
    p.drawEllipse(QRect(1, 2, 13, 13));
    return image;
}

enum class Symbol { Play, Pause, Stop };

QImage DrawButton(Symbol symbol, bool bright)
{
    QImage image(ButtonSize, QImage::Format_RGB32);
    image.fill(bright ? QColor(0x30, 0x50, 0xD0) : QColor(0x18, 0x28, 0x70));
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(bright ? QColor(0x20, 0xF0, 0x20) : QColor(0x10, 0x80, 0x10));
    switch (symbol) {
    case Symbol::Play:
        p.drawPolygon(QPolygon({ QPoint(7, 3), QPoint(14, 8), QPoint(7, 13) }));
        break;
    case Symbol::Pause:
        // The bars cover x 6 to 8 and 11 to 13, together as wide as the stop square.
        p.drawRect(QRect(6, 4, 3, 8));
        p.drawRect(QRect(11, 4, 3, 8));
        break;
    case Symbol::Stop:
        p.drawRect(QRect(6, 4, 8, 8));
        break;
    }
    return image;
}

} // namespace

QImage LoadBitmap(int id)
{
    if (id >= Bitmap::Digit0 && id <= Bitmap::Digit0 + 9)
        return DrawDigit(id - Bitmap::Digit0);
    switch (id) {
    case Bitmap::LedOn:
        return DrawLed(Bitmap::LedOnColour);
    case Bitmap::LedOff:
        return DrawLed(Bitmap::LedOffColour);
    case Bitmap::PlayUp:
        return DrawButton(Symbol::Play, true);
    case Bitmap::PlayDown:
        return DrawButton(Symbol::Play, false);
    case Bitmap::PauseUp:
        return DrawButton(Symbol::Pause, true);
    case Bitmap::PauseDown:
        return DrawButton(Symbol::Pause, false);
    case Bitmap::StopUp:
        return DrawButton(Symbol::Stop, true);
    case Bitmap::StopDown:
        return DrawButton(Symbol::Stop, false);
    default:
        return {};
    }
}
