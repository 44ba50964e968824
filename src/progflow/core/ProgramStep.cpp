/*
 * Holds the arithmetic on single steps: access to a duration field by its number, conversion
 * between fields and milliseconds, the digits of a step number, and the reading of numbers typed
 * into an editor. The functions keep no state and work on their arguments alone.
 */
#include "progflow/core/ProgramStep.h"

#include <algorithm>

std::uint16_t &FieldOf(ProgramStep &step, StepField field)
{
    switch (field) {
    case StepField::Hours:
        return step.Hours;
    case StepField::Minutes:
        return step.Minutes;
    case StepField::Seconds:
        return step.Seconds;
    case StepField::Milliseconds:
        break;
    }
    // Milliseconds is returned after the switch, so that each path returns a reference to a field
    // of the step.
    return step.Milliseconds;
}

std::uint16_t FieldOf(const ProgramStep &step, StepField field)
{
    // The copy lets the switch above serve const steps too; the result is returned by value, as a
    // reference into the copy would dangle.
    ProgramStep copy = step;
    return FieldOf(copy, field);
}

std::chrono::milliseconds StepDuration(const ProgramStep &step)
{
    using std::chrono::milliseconds;
    return std::chrono::hours(step.Hours) + std::chrono::minutes(step.Minutes)
        + std::chrono::seconds(step.Seconds) + milliseconds(step.Milliseconds);
}

ProgramStep StepLasting(std::uint8_t pattern, std::int64_t ms)
{
    static constexpr std::int64_t Full = std::numeric_limits<std::uint16_t>::max();
    // Takes as many whole units as a 16-bit field can hold and leaves the rest in ms, so the calls
    // must run from the largest unit down. 5,000,000 ms becomes 1 h, 23 min, 20 s; 65,536 h
    // becomes 65,535 h and 60 min.
    const auto take = [&ms](std::int64_t unit) {
        const std::int64_t count = std::min(Full, ms / unit);
        ms -= count * unit;
        return static_cast<std::uint16_t>(count);
    };
    ProgramStep step;
    step.Pattern = pattern;
    step.Hours = take(3'600'000);
    step.Minutes = take(60'000);
    step.Seconds = take(1'000);
    step.Milliseconds = take(1);
    return step;
}

std::array<int, 5> StepNumberCells(std::int64_t number)
{
    const QString digits = QString::number(number);
    std::array<int, 5> cells {};
    if (digits.size() >= 5) {
        for (int p = 0; p < 5; ++p)
            cells[static_cast<std::size_t>(p)] = digits[p].digitValue();
        return cells;
    }
    // Number 42 has three blanks and gives 0 0 0 4 2; above, 123456 gives 1 2 3 4 5.
    const qsizetype blanks = 5 - digits.size();
    for (qsizetype p = blanks; p < 5; ++p)
        cells[static_cast<std::size_t>(p)] = digits[p - blanks].digitValue();
    return cells;
}

namespace {

int HexValue(QChar c)
{
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return c.unicode() - '0';
    if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        return c.unicode() - 'a' + 10;
    if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
        return c.unicode() - 'A' + 10;
    return -1;
}

int DecimalValue(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9') ? c.unicode() - '0' : -1;
}

} // namespace

std::uint16_t ReadEditorNumber(const QString &text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == QLatin1Char(' '))
        ++i;

    bool negative = false;
    int base = 10;
    // A sign and a hex prefix exclude each other: after the sign in "-$10" the $ is no decimal
    // digit, so the result is 0.
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    } else if (i < n
        && (text[i] == QLatin1Char('$') || text[i] == QLatin1Char('x') || text[i] == QLatin1Char('X'))) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == QLatin1Char('0')
        && (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }

    // Arithmetic modulo 2^16 keeps exactly the low 16 bits of any long number.
    std::uint16_t value = 0;
    for (; i < n; ++i) {
        const int digit = base == 16 ? HexValue(text[i]) : DecimalValue(text[i]);
        if (digit < 0)
            return value;
        value = static_cast<std::uint16_t>(value * base + digit);
    }
    // "-5" gives 65531 and "70000" gives 4464, but "-5 s" has already returned 5 from inside the
    // loop.
    return negative ? static_cast<std::uint16_t>(0u - value) : value;
}
