#pragma once

#include <cstdint>

// What a runner shows while it plays. The panels draw it on their LEDs and
// labels; the programs without windows log it. Called on the thread that
// performs the runner's ticks (the main thread of the event loop that runs it).
class RunObserver {
public:
    virtual ~RunObserver() = default;

    // pattern has just been written to the port. step is the number (from 1)
    // of the program step being output; the switch clock passes 0.
    virtual void PatternOutput(std::int32_t step, std::uint8_t pattern) = 0;

    // A program run has left its loop and switched the relays off; told before
    // the thread's end notification. Runs that are ended from outside are told
    // too, discarded ones are not.
    virtual void RunEnded() { }
};
