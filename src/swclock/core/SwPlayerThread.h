#pragma once

#include "core/Thread.h"
#include "swclock/core/LocalClock.h"
#include "swclock/core/Schedule.h"
#include "swclock/core/SwitchPoint.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class RunObserver;

// How a runner meets the local clock; the window keeps the defaults.
struct TClockRunOptions {
    // A clock set back by more than TSwPlayerThread::BackwardLimit takes the
    // state the schedule gives for the new time at once, instead of waiting
    // until the clock is back where it was.
    bool FollowLongBackwardJumps = false;
    // The seconds start on the clock's whole second, not at the milliseconds
    // of the moment the run started.
    bool WholeSeconds = false;
};

// A change of the local clock the runner met, for a log.
struct TClockJump {
    enum class Kind {
        Forward, // worked out in one step and written
        BackWaiting, // nothing switches until the clock reaches ResumeAt
        BackFollowed, // the state the schedule gives for the new time, written
    };
    Kind What = Kind::Forward;
    std::int64_t Milliseconds = 0; // how far
    LocalTime ResumeAt;
};

// A pattern the runner hands on instead of writing it (see SetOutput).
struct TClockOutput {
    std::uint8_t Pattern = 0;
    // The channels with a switching since the last hand-over.
    std::uint8_t Scheduled = 0;
    // The first of the run, or the first after Restate: the clock decides every channel.
    bool First = false;
};

// Where a runner that is replaced stands: the second it would process next,
// and the pattern it wrote last.
struct TClockTakeOver {
    LocalTime ResumeAt;
    std::uint8_t Held = 0;
};

// Plays the switch clock: a simulated clock, SimTime, starts at the local time
// of the start and moves on one second per processed second, so every second
// is examined exactly once and in order, also when the computer fell behind.
class TSwPlayerThread : public TThread {
public:
    // The longest sleep: a change of the local clock is noticed within it.
    static constexpr std::chrono::microseconds LongestSleep { 1'000'000 };
    // A clock ahead of SimTime by more than this has jumped: the seconds in
    // between are not worked through one by one (some 40 us each, and
    // nothing written until the end) but in one step. A late tick or a
    // stall of a few seconds stays below it.
    static constexpr std::chrono::milliseconds JumpThreshold { 10'000 };
    // Up to this far back (a change of summer time, a correction) nothing
    // switches twice; see TClockRunOptions.
    static constexpr std::chrono::milliseconds BackwardLimit { 2 * 3600 * 1000 };

    // schedule (and what it reads) must outlive the runner; it is refreshed
    // at every tick, so a change made between two ticks applies from the
    // next second on.
    explicit TSwPlayerThread(const Schedule &schedule, const TLocalClock &clock = SystemLocalClock());
    // The fixed points of table alone.
    explicit TSwPlayerThread(const SwitchTable &table, const TLocalClock &clock = SystemLocalClock());
    ~TSwPlayerThread() override;

    // Told of every pattern written. Set before the thread is started.
    void SetObserver(RunObserver *observer) { observer_ = observer; }
    // Set before the thread is started: the patterns go to output (on the UI
    // thread) instead of to the port and the observer, so that the caller can
    // sit between the clock and the relays. A second whose switchings leave
    // the pattern as it was is handed on too, for its Scheduled channels.
    void SetOutput(std::function<void(const TClockOutput &)> output) { output_ = std::move(output); }
    // Set before the thread is started.
    void SetOptions(const TClockRunOptions &options) { options_ = options; }
    // Told on the UI thread of each jump of the local clock. Set before the
    // thread is started.
    void SetJumpReport(std::function<void(const TClockJump &)> report) { jumpReport_ = std::move(report); }
    // Called on the runner's own thread after every tick (at least once in
    // LongestSleep), so that a watchdog hears that the runner and the UI
    // thread that ticks for it still work. Set before the thread is started.
    void SetAlive(std::function<void()> alive) { alive_ = std::move(alive); }
    // Set before the thread is started, for a runner that takes over from
    // another one (a reload): when from.ResumeAt is still to come, SimTime
    // starts there instead of now, so that the seconds the other one worked
    // through already (a clock set back) do not switch again; the port, which
    // holds from.Held, is written at once only where the new schedule differs.
    void TakeOver(const TClockTakeOver &from) { takeOver_ = from; }

    // UI thread. SimTime = now; every channel takes the state the schedule gives
    // for the seconds before now (StateBefore). The first tick processes the
    // current second on top of it and writes the whole pattern, once.
    void Start();
    // UI thread. Processes SimTime's second once the local clock has reached
    // it and returns how long the runner may sleep before the next tick:
    // zero while seconds are still due, else until SimTime, at most LongestSleep.
    // A second with switchings writes the resulting pattern once, when the
    // runner has caught up with the clock; seconds worked through late write
    // nothing until then. A clock more than JumpThreshold ahead is caught up
    // with in one step (StateAcross) and one write; a clock set back waits
    // for SimTime, or, with FollowLongBackwardJumps and beyond BackwardLimit,
    // starts again from the new time as Start does.
    std::chrono::microseconds Tick();
    // UI thread, after the table or its extras changed or were replaced: takes the
    // state the schedule now gives for the seconds before SimTime, and writes it at once
    // (unless still catching up) when it differs from what the port holds.
    std::uint8_t Restate();

    std::uint8_t ClockPattern() const { return clockPattern_; }
    LocalTime SimTime() const { return simTime_; }
    int Weekday() const { return weekday_; }

protected:
    void Execute() override;

private:
    void Output();
    void Report(TClockJump::Kind what, std::int64_t milliseconds);
    void PrepareAhead();
    void WriteAhead();

    std::unique_ptr<Schedule> ownSchedule_;
    const Schedule &schedule_;
    const TLocalClock &clock_;
    RunObserver *observer_ = nullptr;
    std::function<void(const TClockOutput &)> output_;
    std::function<void(const TClockJump &)> jumpReport_;
    std::function<void()> alive_;
    TClockRunOptions options_;
    std::optional<TClockTakeOver> takeOver_;
    // The clock's last reading, to tell a clock set back from a wait for
    // the next second.
    std::int64_t lastReadMs_ = 0;
    bool read_ = false;
    std::uint8_t scheduled_ = 0;
    bool first_ = false;
    std::uint8_t clockPattern_ = 0;
    // The pattern written last, and whether switchings wait to be written.
    std::uint8_t written_ = 0;
    bool pending_ = false;
    LocalTime simTime_;
    int weekday_ = 1;
    // With WholeSeconds and no output: the coming second's pattern, worked
    // out after a tick so that this thread can write it at the deadline
    // itself, without waiting for the UI thread; and what it wrote so, which
    // the tick of that second then need not write again.
    struct Ahead {
        ClockTime Second;
        std::uint8_t Pattern = 0;
    };
    std::mutex aheadMutex_;
    std::optional<Ahead> prepared_;
    std::optional<Ahead> writtenAhead_;
};

// How long to sleep from now until due, capped at TSwPlayerThread::LongestSleep;
// zero once due is not later than now.
std::chrono::microseconds SleepBefore(const LocalTime &due, const LocalTime &now);
