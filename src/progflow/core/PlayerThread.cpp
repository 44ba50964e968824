#include "progflow/core/PlayerThread.h"

#include "core/RunObserver.h"
#include "output/core/PrinterPort.h"
#include "output/core/RegConfig.h"
#include "progflow/core/StepSource.h"

#include <algorithm>

namespace {
class RealStepClock final : public StepClock {
public:
    time_point Now() const override { return std::chrono::steady_clock::now(); }
};
} // namespace

const StepClock &SteadyStepClock()
{
    static const RealStepClock clock;
    return clock;
}

TPlayerThread::TPlayerThread(const StepSource &steps, RunObserver *observer, const StepClock &clock)
    : StepList(steps)
    , observer_(observer)
    , clock_(clock)
{
    // A port chosen in the settings since the last run applies to this one.
    ReadConfig();
}

TPlayerThread::~TPlayerThread()
{
    Discard();
    // A paused run that is discarded ends like any other: relays off.
    if (outputStarted_ && !switchedOff_ && !output_)
        WriteOutputs(0);
}

void TPlayerThread::StartRun()
{
    StepIndex = 0;
    ForceNext = true;
    EndPending = false;
    Done = false;
    StepStart = clock_.Now();
    StepEnd = StepStart;
    NextDue = StepStart;
    CurrentStep = StepList.StepCount() > 0 ? StepList.Step(0) : ProgramStep {};
    deadline_ = clock_.ToSteady(StepStart);
}

void TPlayerThread::Tick()
{
    const StepClock::time_point now = clock_.Now();
    if (!ForceNext && now < StepEnd) {
        // Mapped afresh each time, so that a clock moved by hand never
        // leaves the thread with a deadline that has passed already.
        deadline_ = clock_.ToSteady(NextDue);
        return;
    }
    if (EndPending) {
        Done = true;
        return;
    }
    // Steps deleted during the run, or none at all: the program is over.
    if (StepIndex >= StepList.StepCount()) {
        if (StepList.StepCount() == 0 || !StepList.RepeatProgram()) {
            Done = true;
            return;
        }
        StepIndex = 0;
    }
    // On schedule, or a little late: the step begins when it was due. Very
    // late (a stalled machine, a long pause): from now. A tick before it was
    // due can only follow a zero-length step, woken early; it begins now.
    StepStart = ForceNext || now - NextDue > LateLimit || now < NextDue ? now : NextDue;
    CurrentStep = StepList.Step(StepIndex);
    StepEnd = StepStart + StepDuration(CurrentStep);
    // A zero-length step still holds the outputs for one tick, and the next
    // tick is due MinimumTickGap after this one was due, not after it came:
    // counted from the tick itself, every late tick would push the rest of
    // the program back by its lateness.
    NextDue = std::max(StepEnd, StepStart + MinimumTickGap);
    outputStarted_ = true;
    ForceNext = false;
    // Before anyone is told of the step, so that what they ask of the run
    // (the time left) is already the new step's.
    deadline_ = clock_.ToSteady(NextDue);
    if (output_)
        output_(CurrentStep.Pattern);
    else
        WriteOutputs(CurrentStep.Pattern);
    if (observer_)
        observer_->PatternOutput(StepIndex + 1, CurrentStep.Pattern);
    if (StepIndex + 1 > StepList.StepCount() - 1) {
        StepIndex = 0;
        if (!StepList.RepeatProgram())
            EndPending = true;
    } else {
        ++StepIndex;
    }
}

void TPlayerThread::Execute()
{
    Synchronize([this] { StartRun(); });
    bool ticked = false;
    for (;;) {
        if (!ticked)
            Synchronize([this] { Tick(); });
        if (Terminated() || Done)
            break;
        // Until the current step is over no tick can change anything. An end
        // request, a pause or a discard cuts the wait short; after a pause
        // the next tick comes at once.
        ticked = SynchronizeAt(deadline_, [this](TimePoint &next) {
            Tick();
            next = deadline_;
            return !Done;
        });
        if (!ticked && Terminated())
            break;
    }
    if (!output_)
        WriteOutputs(0);
    switchedOff_ = true;
    if (observer_)
        Synchronize([this] { observer_->RunEnded(); });
}
