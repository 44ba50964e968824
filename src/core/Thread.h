#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// A worker thread in the manner of the runners and the file operation:
// created suspended, started by the first Resume, asked to end with
// Terminate, and able to have work performed on the UI thread with
// Synchronize. WaitFor on the UI thread serves this thread's requests while it
// waits (and nothing else), so the two threads can never wait for each other.
//
// Suspension is cooperative: it takes effect at the thread's next Synchronize,
// SleepUntil or SynchronizeAt; a request made before Suspend is still
// performed, unless it is a SynchronizeAt that has not fallen due. Discard
// ends a thread that has not finished without letting it run another line of
// its Execute; a request it made that has not been served is dropped.
//
// The members a derived class uses in Execute are gone before ~TThread runs,
// so every derived class calls Discard() first thing in its destructor.
class TThread {
public:
    TThread();
    virtual ~TThread();
    TThread(const TThread &) = delete;
    TThread &operator=(const TThread &) = delete;

    void Resume();
    void Suspend();
    bool Suspended() const;

    void Terminate();
    bool Terminated() const;

    // UI thread only; returns once the thread has stopped. Harmless after the
    // thread has finished, and called again by ~TThread.
    void Discard();

    // UI thread only. Returns the thread's return value. A thread that was
    // never started counts as finished. Never call it for a suspended thread.
    int WaitFor();
    bool Finished() const;

    // Interrupts a SleepUntil in progress, as if its deadline had passed early.
    void Wake();

    // The object deletes itself (on the UI thread) once its end notification
    // has returned. Read after OnTerminate, so the UI thread may clear it up to
    // the moment it serves that notification.
    void SetFreeOnTerminate(bool free);
    bool FreeOnTerminate() const;

    // Performed on the UI thread after Execute returns (not when discarded).
    std::function<void()> OnTerminate;

    int ReturnValue() const;

protected:
    virtual void Execute() = 0;

    // Performs fn on the UI thread and waits for it. Called on the UI thread
    // itself, it simply calls fn.
    void Synchronize(const std::function<void()> &fn);

    // Sleeps until the deadline, an end request, a suspension or Wake,
    // whichever comes first. Returns true when the deadline was reached.
    bool SleepUntil(std::chrono::steady_clock::time_point deadline);

    // SleepUntil, then Synchronize, but the UI thread itself is woken at the
    // deadline by a timer of the kernel: the work begins one wake-up after
    // the deadline rather than two. fn returns true to be performed again at
    // the instant it sets in next; until it returns false the worker sleeps
    // on, so a run of timed work costs one wake-up per performance. Returns
    // true once fn has returned false, or has been performed and an end
    // request, a suspension or Wake has come since; false, without
    // performing it again, when one of those came while fn was not yet due.
    using TimePoint = std::chrono::steady_clock::time_point;
    bool SynchronizeAt(TimePoint deadline, const std::function<bool(TimePoint &next)> &fn);

    void SetReturnValue(int value);

private:
    struct Shared;
    struct Alarm;
    void Run();
    void WaitWhileSuspended(std::unique_lock<std::mutex> &lock);

    std::shared_ptr<Shared> s_;
    std::unique_ptr<Alarm> alarm_;
    std::thread thread_;
};
