#pragma once

#include <QImage>

// The program's bitmap resources, drawn in code at their exact sizes:
// 100..109 the digits 0..9 (grey on black, 10 x 17), 200 the lit LED and
// 201 the dark LED (15 x 17), 300..305 the player button faces (20 x 16:
// play, pause, stop; bright then dim). Any other number gives a null image.
namespace Bitmap {
constexpr int Digit0 = 100;
constexpr int LedOn = 200;
constexpr int LedOff = 201;
constexpr int PlayUp = 300;
constexpr int PlayDown = 301;
constexpr int PauseUp = 302;
constexpr int PauseDown = 303;
constexpr int StopUp = 304;
constexpr int StopDown = 305;

constexpr QRgb LedOnColour = 0xFFFF0119;
constexpr QRgb LedOffColour = 0xFF962826;
} // namespace Bitmap

QImage LoadBitmap(int id);
