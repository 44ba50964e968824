#pragma once

class TThread;

// Wakes threads that sleep on the steady clock the moment the system's wall
// clock is set, so that a runner working to the local time acts on the new
// time at once rather than at its next tick, up to a second later.
//
// On Linux one thread waits for the kernel's word that the clock was set (a
// timerfd cancelled on a set); it runs while any thread is registered and
// ends with the last registration. Elsewhere nothing tells of a set, and the
// runners notice it at their next tick.
class ClockSetWatch {
public:
    // Thread-safe. A thread registered twice is woken once; unregistering one
    // that is not registered does nothing.
    static void Register(TThread &thread);
    static void Unregister(TThread &thread);

    // What the kernel's notice does: wakes every registered thread (TThread::Wake).
    static void ClockWasSet();

    // The registration of one thread for the life of the object: a runner's
    // Execute may be left by an exception when the thread is discarded.
    class Registration {
    public:
        explicit Registration(TThread &thread)
            : thread_(thread)
        {
            Register(thread_);
        }
        ~Registration() { Unregister(thread_); }
        Registration(const Registration &) = delete;
        Registration &operator=(const Registration &) = delete;

    private:
        TThread &thread_;
    };
};
