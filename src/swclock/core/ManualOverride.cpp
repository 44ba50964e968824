/*
 * Merges the clock's pattern with a commanded one, one bit per channel, with held_ choosing which
 * of the two Output takes for each bit.
 */
#include "swclock/core/ManualOverride.h"

std::uint8_t TManualOverride::Reset(std::uint8_t clockPattern)
{
    clock_ = clockPattern;
    held_ = 0;
    return Output();
}

std::uint8_t TManualOverride::Command(std::uint8_t pattern)
{
    commanded_ = pattern;
    // With the clock at 0b0011, commanding 0b0101 holds 0b0110; equal bits stay unheld.
    held_ = static_cast<std::uint8_t>(pattern ^ clock_);
    return Output();
}

std::uint8_t TManualOverride::ClockSwitched(std::uint8_t clockPattern, std::uint8_t scheduled)
{
    clock_ = clockPattern;
    held_ &= static_cast<std::uint8_t>(~scheduled);
    return Output();
}

std::uint8_t TManualOverride::Release(std::uint8_t channels)
{
    held_ &= static_cast<std::uint8_t>(~channels);
    return Output();
}

std::uint8_t TManualOverride::Output() const
{
    return static_cast<std::uint8_t>((clock_ & ~held_) | (commanded_ & held_));
}
