#include "swclock/core/RelayOwner.h"

std::uint8_t RelayOwner::ClockStarted(std::uint8_t clockPattern)
{
    clockRunning_ = true;
    override_.Reset(clockPattern);
    return Output();
}

std::uint8_t RelayOwner::ClockSwitched(std::uint8_t clockPattern, std::uint8_t scheduled)
{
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
    const auto changed = static_cast<std::uint8_t>(pattern ^ Output());
    program_ &= static_cast<std::uint8_t>(~changed);
    // The channels the command leaves alone keep their source and, under
    // the clock, whether they are held.
    const auto wanted = static_cast<std::uint8_t>((Beneath() & ~changed) | (pattern & changed));
    if (clockRunning_)
        override_.Command(wanted);
    else
        set_ = wanted;
    return Output();
}

std::uint8_t RelayOwner::ProgramStarted(std::uint8_t channels)
{
    running_ = true;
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

std::uint8_t RelayOwner::Output() const
{
    const std::uint8_t program = stepShown_ ? Program() : 0;
    return static_cast<std::uint8_t>((Beneath() & ~program) | (programPattern_ & program));
}

std::uint8_t RelayOwner::Held() const
{
    return clockRunning_ ? static_cast<std::uint8_t>(override_.Held() & ~Program()) : 0;
}

RelaySource RelayOwner::SourceOf(int channel) const
{
    const auto bit = static_cast<std::uint8_t>(1u << channel);
    if (Program() & bit)
        return RelaySource::Program;
    if (Held() & bit)
        return RelaySource::Hold;
    return clockRunning_ ? RelaySource::Schedule : RelaySource::Set;
}
