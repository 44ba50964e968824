/*
 * Timed holds and the clock's pause are kept by owner_ as ends in wall seconds. Each request hands
 * its end to owner_, writes the resulting pattern through Output and arms the one timer for the
 * next deadline. When that timer fires, DeadlineDue lets owner_ expire what has ended and arms it
 * again.
 */
#include "cli/ServeRelays.h"

#include <algorithm>

namespace {
// The timer wakes at least this often, so that a change of the local clock
// moves an end as it moves the schedule.
constexpr std::int64_t LongestWaitMs = 60'000;
} // namespace

void TServeRelays::HoldFor(int channel, bool on, int seconds, const char *source)
{
    const std::int64_t now = WallSeconds(clock_->Now().Time);
    // A hold of 90 seconds made at wall second 1000 ends at 1090.
    Output(owner_.HoldUntil(channel, on, now + seconds), source, false);
    ProgramChannelsMayHaveChanged();
    ArmDeadline();
    emit HoldsChanged();
}

void TServeRelays::Release(std::uint8_t channels, const char *source)
{
    Output(owner_.Release(channels), source, false);
    ArmDeadline();
    emit HoldsChanged();
}

void TServeRelays::PauseClock(const ClockTime &until, bool off, const char *source)
{
    Output(owner_.PauseClock(WallSeconds(until), off), source, false);
    ArmDeadline();
    emit PauseChanged();
    emit HoldsChanged();
}

void TServeRelays::ResumeClock(const char *source)
{
    // Read before ResumeClock, so that a resume without a pause emits neither signal.
    const bool paused = owner_.PausedUntil().has_value();
    Output(owner_.ResumeClock(), source, false);
    ArmDeadline();
    if (paused) {
        emit PauseChanged();
        emit HoldsChanged();
    }
}

std::optional<ClockTime> TServeRelays::HeldUntil(int channel) const
{
    const auto until = owner_.HeldUntil(channel);
    return until ? std::optional<ClockTime>(FromWallSeconds(*until)) : std::nullopt;
}

std::optional<ClockTime> TServeRelays::PausedUntil() const
{
    const auto until = owner_.PausedUntil();
    return until ? std::optional<ClockTime>(FromWallSeconds(*until)) : std::nullopt;
}

void TServeRelays::RemoteHold(int channelIndex, bool on, int seconds)
{
    HoldFor(channelIndex, on, seconds, "mqtt");
}

void TServeRelays::RemoteRelease(int channelIndex)
{
    // The index counts from 0, so index 3 becomes the mask 0x08.
    Release(static_cast<std::uint8_t>(1u << channelIndex), "mqtt");
}

void TServeRelays::ArmDeadline()
{
    const auto deadline = owner_.NextDeadline();
    if (!deadline) {
        deadline_.stop();
        return;
    }
    // With a deadline of 1090 s and the clock at 1,089,250 ms the wait is 750 ms. A deadline
    // already past gives 0, and a distant one is cut to 60,000 ms, so DeadlineDue can run before
    // anything is due.
    const std::int64_t waitMs = *deadline * 1000 - WallMilliseconds(clock_->Now());
    deadline_.start(static_cast<int>(std::clamp<std::int64_t>(waitMs, 0, LongestWaitMs)));
}

void TServeRelays::DeadlineDue()
{
    const bool paused = owner_.PausedUntil().has_value();
    // The schedule takes the channels back: the clock's write, or the end of what was set.
    Output(owner_.Expire(WallSeconds(clock_->Now().Time)), owner_.ClockRunning() ? "clock" : "hold", false);
    ProgramChannelsMayHaveChanged();
    // Expire may have ended only a channel's hold; PauseChanged is emitted only if a pause was
    // there before and is gone now.
    if (paused && !owner_.PausedUntil())
        emit PauseChanged();
    ArmDeadline();
    emit HoldsChanged();
}
