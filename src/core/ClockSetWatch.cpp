#include "core/ClockSetWatch.h"

#include "core/Thread.h"

#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#if defined(__linux__)
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>
#endif

namespace {

#if defined(__linux__)
// The kernel's side: a timer on the realtime clock that never expires in
// practice but is cancelled whenever the clock is set.
class KernelWatch {
public:
    KernelWatch() = default;
    // Also at the exit of a process whose runner was still registered.
    ~KernelWatch() { Stop(); }
    KernelWatch(const KernelWatch &) = delete;
    KernelWatch &operator=(const KernelWatch &) = delete;

    // False when the kernel offers no such timer; the runners then keep to
    // their tick.
    bool Start()
    {
        timer_ = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
        stop_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (timer_ < 0 || stop_ < 0 || !Arm()) {
            Close();
            return false;
        }
        thread_ = std::thread([this] { Run(); });
        return true;
    }

    // Waits for the thread; safe when it never started.
    void Stop()
    {
        if (thread_.joinable()) {
            const std::uint64_t one = 1;
            while (write(stop_, &one, sizeof one) < 0 && errno == EINTR) { }
            thread_.join();
        }
        Close();
    }

private:
    bool Arm()
    {
        // A year ahead: far enough never to expire while anyone waits, near
        // enough to be valid on every clock and time_t.
        timespec now {};
        clock_gettime(CLOCK_REALTIME, &now);
        itimerspec when {};
        when.it_value.tv_sec = now.tv_sec + 366L * 24 * 3600;
        return timerfd_settime(timer_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &when, nullptr) == 0;
    }

    void Run()
    {
        for (;;) {
            pollfd fds[2] = { { timer_, POLLIN, 0 }, { stop_, POLLIN, 0 } };
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents)
                return;
            if (!fds[0].revents)
                continue;
            std::uint64_t expirations = 0;
            if (read(timer_, &expirations, sizeof expirations) < 0 && errno == ECANCELED)
                ClockSetWatch::ClockWasSet();
            // A cancelled timer stays readable until it is set again; one
            // that expired after its year needs setting again as well.
            if (!Arm())
                return;
        }
    }

    void Close()
    {
        if (timer_ >= 0)
            close(timer_);
        if (stop_ >= 0)
            close(stop_);
        timer_ = stop_ = -1;
    }

    int timer_ = -1;
    int stop_ = -1;
    std::thread thread_;
};
#else
class KernelWatch {
public:
    bool Start() { return false; }
    void Stop() { }
};
#endif

struct Watch {
    std::mutex m;
    std::set<TThread *> threads;
    // Present while threads are registered.
    std::unique_ptr<KernelWatch> kernel;
};

Watch &TheWatch()
{
    static Watch watch;
    return watch;
}

} // namespace

void ClockSetWatch::Register(TThread &thread)
{
    Watch &watch = TheWatch();
    std::lock_guard lock(watch.m);
    watch.threads.insert(&thread);
    if (!watch.kernel) {
        watch.kernel = std::make_unique<KernelWatch>();
        // Without the kernel's notice the object stays, so that the next
        // registration does not try again.
        watch.kernel->Start();
    }
}

void ClockSetWatch::Unregister(TThread &thread)
{
    Watch &watch = TheWatch();
    std::unique_ptr<KernelWatch> ended;
    {
        std::lock_guard lock(watch.m);
        watch.threads.erase(&thread);
        if (watch.threads.empty())
            ended = std::move(watch.kernel);
    }
    // Outside the lock: the watch thread takes it to wake the threads. A
    // registration in the meantime starts a watch of its own.
    if (ended)
        ended->Stop();
}

void ClockSetWatch::ClockWasSet()
{
    Watch &watch = TheWatch();
    std::lock_guard lock(watch.m);
    for (TThread *thread : watch.threads)
        thread->Wake();
}
