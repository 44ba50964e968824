#pragma once

#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <limits>

// One step of a program flow: an output pattern held for a duration. The
// field order and widths are those of the step record in an .abl file.
struct ProgramStep {
    std::uint8_t Pattern = 0;
    std::uint8_t Reserved = 0;
    std::uint16_t Hours = 0;
    std::uint16_t Minutes = 0;
    std::uint16_t Seconds = 0;
    std::uint16_t Milliseconds = 0;

    bool operator==(const ProgramStep &) const = default;
};

// The duration fields, numbered as the editors that show them.
enum class StepField { Hours = 1, Minutes = 2, Seconds = 3, Milliseconds = 4 };

std::uint16_t &FieldOf(ProgramStep &step, StepField field);
std::uint16_t FieldOf(const ProgramStep &step, StepField field);

// No field is limited to 59 or 999: 75 minutes last 75 minutes.
std::chrono::milliseconds StepDuration(const ProgramStep &step);

// The longest a step can last: each field as high as its 16 bits go, which is
// what the window shows from a file and saves again.
constexpr std::int64_t LongestStepMs
    = std::int64_t { std::numeric_limits<std::uint16_t>::max() } * (3'600'000 + 60'000 + 1'000 + 1);

// A step of pattern that lasts ms (0 to LongestStepMs): whole hours, minutes
// and seconds as the window shows them, and only what a full field cannot
// hold spills into the smaller ones.
ProgramStep StepLasting(std::uint8_t pattern, std::int64_t ms);

// The five digit cells that show a step number: right-aligned, blanks shown
// as 0, and only the first five digits of a longer number.
std::array<int, 5> StepNumberCells(std::int64_t number);

// The number an editor's text stands for, cut to 16 bits: leading blanks,
// then a sign and decimal digits, a hex prefix ($, x, X, 0x, 0X) and hex
// digits, or decimal digits alone. Reading stops at the first character that
// does not belong; a minus applies only when the text was read to its end.
std::uint16_t ReadEditorNumber(const QString &text);

// The step list's LED columns: the channel bit under x inside an item, -1
// left of the LEDs (x <= LedLeft), 8 or more right of them.
constexpr int LedColumnLeft = 60;
constexpr int LedColumnPitch = 15;
constexpr int LedColumnAt(int x)
{
    return x <= LedColumnLeft ? -1 : (x - LedColumnLeft) / LedColumnPitch;
}
