#include "swclock/core/SwPlayerThread.h"

#include "core/ClockSetWatch.h"
#include "core/RunObserver.h"
#include "output/core/PrinterPort.h"
#include "output/core/RegConfig.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace {

// Whether a second's switchings are written: when they change the pattern,
// and when they switch on a channel that is on already (the relay hears it
// again), but not for an off-time of a channel that is off.
bool Switches(std::uint8_t before, const Schedule::SecondResult &result)
{
    return result.Pattern != before || (result.Scheduled & result.Pattern) != 0;
}

} // namespace

std::chrono::microseconds SleepBefore(const LocalTime &due, const LocalTime &now)
{
    if (!Later(due, now))
        return std::chrono::microseconds { 0 };
    const std::int64_t micros = (WallMilliseconds(due) - WallMilliseconds(now)) * 1000 - now.Microsecond;
    return std::min(std::chrono::microseconds { micros }, TSwPlayerThread::LongestSleep);
}

TSwPlayerThread::TSwPlayerThread(const Schedule &schedule, const TLocalClock &clock)
    : schedule_(schedule)
    , clock_(clock)
{
    SetReturnValue(1);
    // A port chosen in the settings since the last run applies to this one.
    ReadConfig();
}

TSwPlayerThread::TSwPlayerThread(const SwitchTable &table, const TLocalClock &clock)
    : ownSchedule_(std::make_unique<Schedule>(table))
    , schedule_(*ownSchedule_)
    , clock_(clock)
{
    SetReturnValue(1);
    // A port chosen in the settings since the last run applies to this one.
    ReadConfig();
}

TSwPlayerThread::~TSwPlayerThread()
{
    Discard();
}

void TSwPlayerThread::Start()
{
    simTime_ = clock_.Now();
    lastReadMs_ = WallMilliseconds(simTime_);
    read_ = true;
    if (options_.WholeSeconds) {
        simTime_.Millisecond = 0;
        simTime_.Microsecond = 0;
    }
    // Right from the first moment, as if the clock had been running all along.
    // The first tick adds the current second's switchings and writes the
    // whole pattern once: a write now and another a moment later for the
    // same second could make a relay blink.
    schedule_.Refresh();
    first_ = true;
    scheduled_ = 0;
    // A wait longer than a runner would keep is not taken over either.
    const auto waitMs = takeOver_ ? WallMilliseconds(takeOver_->ResumeAt) - WallMilliseconds(simTime_) : 0;
    if (takeOver_ && waitMs > 0 && (!options_.FollowLongBackwardJumps || waitMs <= BackwardLimit.count())) {
        simTime_ = takeOver_->ResumeAt;
        clockPattern_ = schedule_.StateBefore(simTime_.Time);
        written_ = takeOver_->Held;
        // Whoever sits between the clock and the relays hears of the new
        // schedule at once, as at any start.
        pending_ = clockPattern_ != written_ || output_;
        return;
    }
    clockPattern_ = schedule_.StateBefore(simTime_.Time);
    pending_ = true;
}

void TSwPlayerThread::Output()
{
    written_ = clockPattern_;
    pending_ = false;
    if (output_) {
        const TClockOutput out { clockPattern_, scheduled_, first_ };
        scheduled_ = 0;
        first_ = false;
        output_(out);
        return;
    }
    std::optional<Ahead> ahead;
    {
        std::lock_guard lock(aheadMutex_);
        ahead = std::exchange(writtenAhead_, std::nullopt);
    }
    // A tick that came late has worked through more seconds since; the
    // write at the deadline is still the port's last one.
    const bool writtenAlready
        = ahead && ahead->Pattern == clockPattern_ && WallSeconds(ahead->Second) < WallSeconds(simTime_.Time);
    if (!writtenAlready)
        WriteOutputs(clockPattern_);
    if (observer_)
        observer_->PatternOutput(0, clockPattern_);
}

void TSwPlayerThread::Report(TClockJump::Kind what, std::int64_t milliseconds)
{
    if (jumpReport_)
        jumpReport_(TClockJump { what, milliseconds, simTime_ });
}

std::chrono::microseconds TSwPlayerThread::Tick()
{
    schedule_.Refresh();
    const LocalTime now = clock_.Now();
    const std::int64_t nowMs = WallMilliseconds(now);
    // A step back of less than a second is the clock being trimmed, not set.
    const bool setBack = read_ && nowMs < lastReadMs_ - 1000;
    lastReadMs_ = nowMs;
    read_ = true;
    const std::int64_t aheadMs = WallMilliseconds(simTime_) - nowMs;
    if (Later(simTime_, now)) {
        // The tick comes when SimTime is due, so how far the clock is behind
        // it is how far it went back. Up to a second behind is a wait.
        const std::int64_t backMs = aheadMs;
        // Only a runner that took over with SimTime ahead has something to
        // write here: anything else wrote when it caught up.
        if (pending_)
            Output();
        if (!setBack || backMs <= 1000)
            return SleepBefore(simTime_, now);
        if (!options_.FollowLongBackwardJumps || backMs <= BackwardLimit.count()) {
            Report(TClockJump::Kind::BackWaiting, backMs);
            return SleepBefore(simTime_, now);
        }
        // Far back, waiting would leave the relays as they are for as long as
        // the jump: the clock starts again from the new time.
        simTime_.Time = now.Time;
        if (!options_.WholeSeconds)
            simTime_.Millisecond = now.Millisecond;
        if (Later(simTime_, now))
            simTime_.Time = FromWallSeconds(WallSeconds(now.Time) - 1);
        clockPattern_ = schedule_.StateBefore(simTime_.Time);
        pending_ = true;
        first_ = true;
        scheduled_ = 0;
        Report(TClockJump::Kind::BackFollowed, backMs);
    } else if (-aheadMs > JumpThreshold.count()) {
        // The seconds in between give what they would one by one, in one step.
        const ClockTime from = simTime_.Time;
        simTime_.Time = FromWallSeconds(WallSeconds(from) + (-aheadMs) / 1000);
        const TStateAcross across = schedule_.StateAcross(clockPattern_, from, simTime_.Time);
        // Written when it changed; handed on also for what was scheduled.
        if (across.Pattern != clockPattern_ || (output_ && across.Switched))
            pending_ = true;
        clockPattern_ = across.Pattern;
        scheduled_ |= across.Switched;
        Report(TClockJump::Kind::Forward, -aheadMs);
    }

    ClockTime second = simTime_.Time;
    weekday_ = WeekdayOf(second.Year, second.Month, second.Day);
    const Schedule::SecondResult result = schedule_.SwitchSecond(clockPattern_, second);
    if (Switches(clockPattern_, result))
        pending_ = true;
    clockPattern_ = result.Pattern;
    if (output_ && result.Scheduled) {
        scheduled_ |= result.Scheduled;
        pending_ = true;
    }
    IncSecond(second);
    simTime_.Time = second;
    // Seconds still due are worked through without writing: a relay cannot
    // follow a burst of writes microseconds apart. Once caught up, the port
    // gets the result of all of them in one write.
    if (pending_ && Later(simTime_, now))
        Output();
    return SleepBefore(simTime_, now);
}

void TSwPlayerThread::PrepareAhead()
{
    std::lock_guard lock(aheadMutex_);
    prepared_.reset();
    writtenAhead_.reset();
    if (!options_.WholeSeconds || output_)
        return;
    const ClockTime &second = simTime_.Time;
    const Schedule::SecondResult result = schedule_.SwitchSecond(clockPattern_, second);
    if (Switches(clockPattern_, result) || pending_)
        prepared_ = Ahead { second, result.Pattern };
}

void TSwPlayerThread::WriteAhead()
{
    std::lock_guard lock(aheadMutex_);
    if (!prepared_)
        return;
    // Only in the second it was worked out for: a clock that jumped
    // meanwhile is left to the tick.
    if (clock_.Now().Time == prepared_->Second) {
        WriteOutputs(prepared_->Pattern);
        writtenAhead_ = prepared_;
    }
    prepared_.reset();
}

std::uint8_t TSwPlayerThread::Restate()
{
    {
        std::lock_guard lock(aheadMutex_);
        prepared_.reset();
        writtenAhead_.reset();
    }
    schedule_.Refresh();
    clockPattern_ = schedule_.StateBefore(simTime_.Time);
    if (clockPattern_ != written_ || output_)
        pending_ = true;
    if (output_)
        first_ = true;
    if (pending_ && Later(simTime_, clock_.Now()))
        Output();
    return clockPattern_;
}

void TSwPlayerThread::Execute()
{
    // A set of the system clock ends the sleep at once rather than at the next tick.
    const ClockSetWatch::Registration clockSets(*this);
    Synchronize([this] { Start(); });
    while (!Terminated()) {
        std::chrono::microseconds sleep { 0 };
        std::chrono::steady_clock::time_point readAt;
        // The sleep counts from the moment the tick read the local clock, not
        // from the hand-back to this thread, so that the wake-up is not late by it.
        Synchronize([this, &sleep, &readAt] {
            readAt = std::chrono::steady_clock::now();
            sleep = Tick();
            if (sleep.count() > 0)
                PrepareAhead();
        });
        if (alive_)
            alive_();
        // Seconds that are due are worked through one per tick without sleeping;
        // the UI thread handles its other events between two ticks.
        if (sleep.count() > 0 && !Terminated() && SleepUntil(readAt + sleep))
            WriteAhead();
    }
}
