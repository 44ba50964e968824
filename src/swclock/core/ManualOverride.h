#pragma once

#include <cstdint>

// The manual-override rule of switch clocks: while the clock runs, a command
// from outside holds a channel until that channel's next scheduled switching,
// which then wins. Channels that nobody commanded follow the clock throughout.
class TManualOverride {
public:
    // The clock's pattern at the start of a run (or after a reload): every
    // hold ends, the clock decides.
    std::uint8_t Reset(std::uint8_t clockPattern);

    // A command asks for pattern; the channels where it differs from the
    // clock hold their commanded state. Returns the pattern to output.
    std::uint8_t Command(std::uint8_t pattern);

    // The clock processed a second: it now shows clockPattern, and the
    // channels in scheduled had a switching in it (also one that left the
    // clock's state as it was). Returns the pattern to output.
    std::uint8_t ClockSwitched(std::uint8_t clockPattern, std::uint8_t scheduled);

    // Ends the holds of channels: they follow the clock again.
    std::uint8_t Release(std::uint8_t channels);

    std::uint8_t Output() const;
    std::uint8_t Held() const { return held_; }
    // What the clock shows, holds aside.
    std::uint8_t Clock() const { return clock_; }

private:
    std::uint8_t clock_ = 0;
    std::uint8_t held_ = 0;
    std::uint8_t commanded_ = 0;
};
