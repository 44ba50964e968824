#pragma once

#include "core/Thread.h"
#include "progflow/core/ProgramStep.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

class RunObserver;
class StepSource;

// Where a run takes its time from. Tests put in a clock they move by hand.
class StepClock {
public:
    using time_point = std::chrono::steady_clock::time_point;
    virtual ~StepClock() = default;
    virtual time_point Now() const = 0;
    // The instant on the real steady clock at which this clock shows t; the
    // runner sleeps until then.
    virtual time_point ToSteady(time_point t) const { return t; }
};

// The real steady clock.
const StepClock &SteadyStepClock();

// Plays a program: outputs its steps one after the other, each held for its
// duration, then starts again or ends with all relays off. Ticks run on the
// UI thread so that the step list and the display need no lock; between
// ticks the thread sleeps until the current step's duration is over.
//
// Each step is timed from the end the previous step was scheduled to have, not
// from the tick that noticed it, so a long run does not drift; a tick more than
// LateLimit late starts the schedule afresh from itself rather than rushing
// through what was missed. Ticks are due at least MinimumTickGap apart, so a
// zero-length step lasts one tick of that length on the schedule.
//
// However the run ends (by itself, by an end request, or by discarding the
// thread while it is paused), a run that output anything leaves the relays off,
// unless its patterns go elsewhere (SetOutput).
class TPlayerThread : public TThread {
public:
    static constexpr std::chrono::milliseconds LateLimit { 100 };
    static constexpr std::chrono::milliseconds MinimumTickGap { 1 };

    // observer, when given, is told of every pattern output and of the end.
    explicit TPlayerThread(
        const StepSource &steps, RunObserver *observer = nullptr, const StepClock &clock = SteadyStepClock());
    ~TPlayerThread() override;

    // Set before the thread is started: each step's pattern goes to output
    // (on the UI thread) instead of to the port, and the end of the run
    // writes nothing, so that the caller decides what the relays show after it.
    void SetOutput(std::function<void(std::uint8_t)> output) { output_ = std::move(output); }

    // UI thread only.
    void StartRun();
    void Tick();
    void Rewind() { StepIndex = 0; }

    int NextIndex() const { return StepIndex; }
    bool RunDone() const { return Done; }
    // When the next tick can change anything, on the real steady clock.
    StepClock::time_point NextDeadline() const { return deadline_; }

protected:
    void Execute() override;

private:
    const StepSource &StepList;
    RunObserver *observer_;
    const StepClock &clock_;
    std::function<void(std::uint8_t)> output_;

    std::int32_t StepIndex = 0;
    ProgramStep CurrentStep;
    // When the current step began and when it is due to end, on the schedule,
    // and when the next tick is due: StepEnd, or MinimumTickGap after
    // StepStart for a zero-length step.
    StepClock::time_point StepStart;
    StepClock::time_point StepEnd;
    StepClock::time_point NextDue;
    bool ForceNext = true;
    bool EndPending = false;
    bool Done = false;
    StepClock::time_point deadline_;
    // Read after the thread has stopped, to switch a discarded run off.
    std::atomic<bool> outputStarted_ { false };
    std::atomic<bool> switchedOff_ { false };
};
