/*
 * Works out what eight relay channels show by laying three levels over each other anew at each
 * request. The lowest is the override under a running clock, or the last set pattern without one;
 * holds with an end lie over it, and the step of a program run lies on top. Events change the
 * masks of these levels and return the new output, so no stored pattern can grow stale. Nothing
 * here reads the time: holds and a pause end when Expire is called with a wall second that has
 * reached them.
 */
#include "swclock/core/RelayOwner.h"

std::uint8_t RelayOwner::ClockStarted(std::uint8_t clockPattern)
{
    pausedClock_ = clockPattern;
    // A reload during a pause switches nothing either.
    if (clockPaused_ && clockRunning_)
        return Output();
    clockRunning_ = true;
    override_.Reset(clockPattern);
    // A clock that first starts during a pause must still show nothing with off, yet pausedClock_
    // already has its pattern for the resume.
    if (clockPaused_)
        override_.ClockSwitched(pauseOff_ ? 0 : clockPattern, 0);
    return Output();
}

std::uint8_t RelayOwner::ClockSwitched(std::uint8_t clockPattern, std::uint8_t scheduled)
{
    // During a pause scheduled is dropped, so a switching ends no hold; the pattern is followed
    // only for ResumeClock.
    if (clockPaused_)
        pausedClock_ = clockPattern;
    else
        override_.ClockSwitched(clockPattern, scheduled);
    return Output();
}

std::uint8_t RelayOwner::Kept(std::uint8_t pattern)
{
    set_ = pattern;
    return Output();
}

std::uint8_t RelayOwner::Command(std::uint8_t pattern)
{
    // Taken before the masks are cleared, since Output() depends on them. Output 0011 and pattern
    // 0101 give changed 0110: only those two channels leave the program and their timed holds.
    const auto changed = static_cast<std::uint8_t>(pattern ^ Output());
    program_ &= static_cast<std::uint8_t>(~changed);
    timed_ &= static_cast<std::uint8_t>(~changed);
    // The channels the command leaves alone keep their source and, under
    // the clock, whether they are held.
    const auto wanted = static_cast<std::uint8_t>((Beneath() & ~changed) | (pattern & changed));
    if (clockRunning_)
        override_.Command(wanted);
    else
        set_ = wanted;
    return Output();
}

std::uint8_t RelayOwner::HoldUntil(int channel, bool on, std::int64_t until)
{
    // channel must be 0 to 7, as it also indexes timedUntil_.
    const auto bit = static_cast<std::uint8_t>(1u << channel);
    program_ &= static_cast<std::uint8_t>(~bit);
    timed_ |= bit;
    timedOn_ = on ? timedOn_ | bit : timedOn_ & static_cast<std::uint8_t>(~bit);
    timedUntil_[static_cast<std::size_t>(channel)] = until;
    return Output();
}

std::uint8_t RelayOwner::Release(std::uint8_t channels)
{
    timed_ &= static_cast<std::uint8_t>(~channels);
    if (clockRunning_)
        override_.Release(channels);
    else
        set_ &= static_cast<std::uint8_t>(~channels);
    return Output();
}

std::uint8_t RelayOwner::PauseClock(std::int64_t until, bool off)
{
    // A second pause keeps the first pattern: with off, override_ was given 0 as its clock, and
    // reading that back would lose the schedule's state.
    if (!clockPaused_)
        pausedClock_ = override_.Clock();
    clockPaused_ = true;
    pauseOff_ = off;
    pauseUntil_ = until;
    // With off the clock shows nothing for the pause: the holds stay
    // holds, and a command holds what it switches.
    if (clockRunning_)
        override_.ClockSwitched(off ? 0 : pausedClock_, 0);
    return Output();
}

std::uint8_t RelayOwner::ResumeClock()
{
    if (clockPaused_ && clockRunning_)
        override_.Reset(pausedClock_);
    clockPaused_ = false;
    pauseOff_ = false;
    return Output();
}

std::uint8_t RelayOwner::Expire(std::int64_t now)
{
    std::uint8_t due = 0;
    for (int c = 0; c < 8; ++c) {
        const auto bit = static_cast<std::uint8_t>(1u << c);
        if ((timed_ & bit) && timedUntil_[static_cast<std::size_t>(c)] <= now)
            due |= bit;
    }
    // One write for everything that ends now.
    if (due)
        Release(due);
    // Comes after the release, so a hold and a pause due together both end in this call.
    if (clockPaused_ && pauseUntil_ <= now)
        ResumeClock();
    return Output();
}

std::optional<std::int64_t> RelayOwner::NextDeadline() const
{
    std::optional<std::int64_t> next = PausedUntil();
    for (int c = 0; c < 8; ++c) {
        const auto until = HeldUntil(c);
        if (until && (!next || *until < *next))
            next = until;
    }
    return next;
}

std::optional<std::int64_t> RelayOwner::HeldUntil(int channel) const
{
    if (!(timed_ & (1u << channel)))
        return std::nullopt;
    return timedUntil_[static_cast<std::size_t>(channel)];
}

std::optional<std::int64_t> RelayOwner::PausedUntil() const
{
    return clockPaused_ ? std::optional<std::int64_t>(pauseUntil_) : std::nullopt;
}

std::uint8_t RelayOwner::ProgramStarted(std::uint8_t channels)
{
    running_ = true;
    // Until the first step Output() ignores the program, although Program() and SourceOf already
    // count its channels.
    stepShown_ = false;
    paused_ = false;
    program_ = channels;
    programPattern_ = 0;
    return Output();
}

std::uint8_t RelayOwner::ProgramStep(std::uint8_t pattern)
{
    if (running_) {
        programPattern_ = pattern;
        stepShown_ = true;
    }
    return Output();
}

std::uint8_t RelayOwner::ProgramPaused(bool paused)
{
    paused_ = running_ && paused;
    return Output();
}

std::uint8_t RelayOwner::ProgramEnded()
{
    running_ = false;
    stepShown_ = false;
    paused_ = false;
    program_ = 0;
    return Output();
}

std::uint8_t RelayOwner::Beneath() const
{
    return clockRunning_ ? override_.Output() : set_;
}

std::uint8_t RelayOwner::Commanded() const
{
    // timedOn_ counts only under timed_: Beneath 0001, timed_ 0011 and timedOn_ 0010 give 0010.
    return static_cast<std::uint8_t>((Beneath() & ~timed_) | (timedOn_ & timed_));
}

std::uint8_t RelayOwner::Output() const
{
    const std::uint8_t program = stepShown_ ? Program() : 0;
    return static_cast<std::uint8_t>((Commanded() & ~program) | (programPattern_ & program));
}

std::uint8_t RelayOwner::Held() const
{
    const std::uint8_t held = clockRunning_ ? override_.Held() : 0;
    return static_cast<std::uint8_t>((held | timed_) & ~Program());
}

RelaySource RelayOwner::SourceOf(int channel) const
{
    const auto bit = static_cast<std::uint8_t>(1u << channel);
    // Asked in the order in which Output() lays the levels, the topmost first.
    if (Program() & bit)
        return RelaySource::Program;
    if (Held() & bit)
        return RelaySource::Hold;
    return clockRunning_ ? RelaySource::Schedule : RelaySource::Set;
}
