#pragma once

#include "progflow/core/ProgramStep.h"

#include <utility>
#include <vector>

// The program a runner plays. Read on the thread that performs the ticks, at
// every tick, so a change made between two ticks applies from the next one.
class StepSource {
public:
    virtual ~StepSource() = default;
    virtual int StepCount() const = 0;
    // index is in [0, StepCount()).
    virtual const ProgramStep &Step(int index) const = 0;
    virtual bool RepeatProgram() const = 0;
};

// A program held in plain memory, for runs without a step list window.
class StepVector final : public StepSource {
public:
    StepVector() = default;
    explicit StepVector(std::vector<ProgramStep> steps, bool repeat = false)
        : Steps(std::move(steps))
        , Repeat(repeat)
    {
    }

    int StepCount() const override { return static_cast<int>(Steps.size()); }
    const ProgramStep &Step(int index) const override { return Steps[static_cast<std::size_t>(index)]; }
    bool RepeatProgram() const override { return Repeat; }

    std::vector<ProgramStep> Steps;
    bool Repeat = false;
};
