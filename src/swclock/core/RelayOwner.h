#pragma once

#include "swclock/core/ManualOverride.h"

#include <array>
#include <cstdint>
#include <optional>

// Which source has a channel.
enum class RelaySource {
    Set, // no clock runs: what was last set (or kept at the start)
    Schedule,
    Hold, // a command against the schedule, until the channel's next switching or its end
    Program,
};

// The relays of the service: the schedule, the holds of commands and a
// program run are sources, and this decides after every event what each
// channel shows and which source has it. Every event returns the pattern to
// output, so that whatever changes reaches the port in one write.
//
// A program has the channels one of its steps switches on and leaves the
// others to the schedule and the holds. Its end gives its channels back to
// what the others say now: the schedule's state of this moment, not the one
// before the run, and a hold made before the run again.
//
// Times are wall seconds (WallSeconds of the local time): a hold with an end
// and a pause of the clock end at the first event at or after their end, and
// NextDeadline says when the caller should send one.
class RelayOwner {
public:
    // The clock's pattern at its start or after a reload: every hold without
    // an end ends, the clock decides (a program keeps its channels).
    std::uint8_t ClockStarted(std::uint8_t clockPattern);
    // The clock processed a second (see TManualOverride::ClockSwitched).
    std::uint8_t ClockSwitched(std::uint8_t clockPattern, std::uint8_t scheduled);
    // Without a clock: the relays as found at the start.
    std::uint8_t Kept(std::uint8_t pattern);
    // A command asks for pattern. The channels where it differs from the
    // output are taken from the program for the rest of its run; against a
    // running clock they are held, as TManualOverride holds them.
    std::uint8_t Command(std::uint8_t pattern);
    // A command that holds one channel on or off until the wall second until,
    // through the schedule's switchings too; then the channel is the
    // schedule's again (off without a clock). It takes the channel from a
    // program. A later command that changes the channel ends the hold early.
    std::uint8_t HoldUntil(int channel, bool on, std::int64_t until);
    // Ends every hold of channels at once: they are the schedule's again, or
    // off without a clock.
    std::uint8_t Release(std::uint8_t channels);

    // The clock switches nothing until the wall second until; with off the
    // channels it has are off meanwhile, while commands still switch. The
    // end gives back the schedule's state of that moment and ends the holds
    // of commands, as a start of the clock does.
    std::uint8_t PauseClock(std::int64_t until, bool off);
    std::uint8_t ResumeClock();
    // Ends what is due at the wall second now.
    std::uint8_t Expire(std::int64_t now);
    // The earliest end of a hold or of the pause.
    std::optional<std::int64_t> NextDeadline() const;
    std::optional<std::int64_t> HeldUntil(int channel) const;
    std::optional<std::int64_t> PausedUntil() const;
    bool PauseOff() const { return clockPaused_ && pauseOff_; }

    // A run begins that has channels; they are the program's from its first step.
    std::uint8_t ProgramStarted(std::uint8_t channels);
    std::uint8_t ProgramStep(std::uint8_t pattern);
    // A paused run keeps its channels as they are.
    std::uint8_t ProgramPaused(bool paused);
    // The run ended by itself or was stopped.
    std::uint8_t ProgramEnded();

    std::uint8_t Output() const;
    bool ClockRunning() const { return clockRunning_; }
    // The channels a command holds against the clock.
    std::uint8_t Held() const;
    // The channels the program has while it runs.
    std::uint8_t Program() const { return running_ ? program_ : 0; }
    bool ProgramPaused() const { return running_ && paused_; }
    RelaySource SourceOf(int channel) const;

private:
    std::uint8_t Beneath() const;
    // Beneath, with the holds that have an end.
    std::uint8_t Commanded() const;

    TManualOverride override_;
    bool clockRunning_ = false;
    std::uint8_t set_ = 0;
    bool running_ = false;
    bool stepShown_ = false;
    bool paused_ = false;
    std::uint8_t program_ = 0;
    std::uint8_t programPattern_ = 0;
    std::uint8_t timed_ = 0;
    std::uint8_t timedOn_ = 0;
    std::array<std::int64_t, 8> timedUntil_ {};
    bool clockPaused_ = false;
    bool pauseOff_ = false;
    std::int64_t pauseUntil_ = 0;
    // What the clock shows while it is paused, for its end.
    std::uint8_t pausedClock_ = 0;
};
