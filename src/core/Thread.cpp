#include "core/Thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>

#if defined(__linux__)
#include <QSocketNotifier>
#include <QThread>
#include <cstdint>
#include <sys/prctl.h>
#include <sys/timerfd.h>
#include <unistd.h>
#endif

namespace {

// Thrown inside a discarded thread to unwind its Execute without running
// any more of it.
struct Discarded { };

// Cancelled: dropped by Discard. Withdrawn: taken back by the worker, whose
// SynchronizeAt was interrupted before the request fell due.
enum class RequestState { Pending, Running, Done, Cancelled, Withdrawn };

using TimePoint = std::chrono::steady_clock::time_point;

struct Request {
    std::function<void()> fn;
    // A timed request instead: performed again at next for as long as it
    // returns true, without the worker in between.
    std::function<bool(TimePoint &next)> again;
    RequestState state = RequestState::Pending;
    // Not to be served before this instant; the epoch serves it at once.
    TimePoint notBefore {};
};

bool IsDue(const Request &r)
{
    return r.notBefore == TimePoint {} || std::chrono::steady_clock::now() >= r.notBefore;
}

} // namespace

struct TThread::Shared {
    mutable std::mutex m;
    std::condition_variable workerCv; // the worker waits here
    std::condition_variable uiCv; // WaitFor waits here
    std::shared_ptr<Request> pending;
    bool started = false;
    bool suspended = true;
    bool discarded = false;
    bool finished = false;
    bool wake = false;
    bool freeOnTerminate = false;
    int returnValue = 0;
    std::thread::id workerId;
    std::atomic<bool> terminated { false };
    // The UI thread's alarm (see SynchronizeAt); set before the worker starts.
    int alarmFd = -1;

    // Runs a request on the calling (UI) thread unless it has been served or
    // dropped already; the queued call, the alarm and WaitFor may all try.
    static void Serve(const std::shared_ptr<Shared> &s, const std::shared_ptr<Request> &r)
    {
        {
            std::lock_guard lock(s->m);
            if (r->state != RequestState::Pending || !IsDue(*r))
                return;
            r->state = RequestState::Running;
        }
        TimePoint next {};
        bool again = false;
        if (r->again)
            again = r->again(next);
        else
            r->fn();
        {
            std::lock_guard lock(s->m);
            // An end request, a pause or a wake gives the worker back control
            // after the performance in progress.
            if (again && !s->Interrupted()) {
                r->state = RequestState::Pending;
                r->notBefore = next;
            } else {
                again = false;
                r->state = RequestState::Done;
                if (s->pending == r)
                    s->pending.reset();
            }
        }
        if (again)
            SetAlarm(s->alarmFd, next);
        else
            s->workerCv.notify_all();
    }

    bool Interrupted() const { return suspended || terminated || wake || discarded; }

    static void SetAlarm(int fd, TimePoint at)
    {
#if defined(__linux__)
        // The steady clock is CLOCK_MONOTONIC; an all-zero time would disarm
        // the timer instead of firing it at once.
        const std::int64_t ns = std::max<std::int64_t>(
            1, std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count());
        itimerspec due {};
        due.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
        due.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
        timerfd_settime(fd, TFD_TIMER_ABSTIME, &due, nullptr);
#else
        (void)fd;
        (void)at;
#endif
    }
};

// A kernel timer that the UI thread's event loop watches. It wakes the UI
// thread at the deadline of a SynchronizeAt with no hop through the worker.
struct TThread::Alarm {
    int fd = -1;
    std::unique_ptr<QObject> notifier;

    Alarm() = default;
    Alarm(const Alarm &) = delete;
    Alarm &operator=(const Alarm &) = delete;
    ~Alarm()
    {
        notifier.reset();
#if defined(__linux__)
        if (fd >= 0)
            close(fd);
#endif
    }

    // On the UI thread, or nothing: without an event loop to watch the timer
    // SynchronizeAt sleeps on the worker and then asks as Synchronize does.
    static std::unique_ptr<Alarm> Make(const std::shared_ptr<Shared> &s)
    {
#if defined(__linux__)
        auto *app = QCoreApplication::instance();
        if (!app || QThread::currentThread() != app->thread())
            return nullptr;
        auto alarm = std::make_unique<Alarm>();
        alarm->fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (alarm->fd < 0)
            return nullptr;
        auto notifier = std::make_unique<QSocketNotifier>(alarm->fd, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [s, fd = alarm->fd] {
            // Nothing to read when the worker set the timer again since it
            // fired; Serve still looks at whether the request is due.
            std::uint64_t expirations = 0;
            [[maybe_unused]] const auto got = read(fd, &expirations, sizeof expirations);
            std::shared_ptr<Request> request;
            {
                std::lock_guard lock(s->m);
                request = s->pending;
            }
            if (request)
                Shared::Serve(s, request);
        });
        alarm->notifier = std::move(notifier);
        s->alarmFd = alarm->fd;
        return alarm;
#else
        (void)s;
        return nullptr;
#endif
    }
};

TThread::TThread()
    : s_(std::make_shared<Shared>())
{
}

TThread::~TThread()
{
    Discard();
}

void TThread::Discard()
{
    {
        std::lock_guard lock(s_->m);
        s_->discarded = true;
        if (s_->pending && s_->pending->state == RequestState::Pending)
            s_->pending->state = RequestState::Cancelled;
    }
    s_->workerCv.notify_all();
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }
}

void TThread::Resume()
{
    std::lock_guard lock(s_->m);
    if (s_->discarded)
        return;
    // A pause too short for the thread to notice still interrupts its sleep,
    // so that it looks at the world again after every resume.
    if (s_->suspended && s_->started)
        s_->wake = true;
    s_->suspended = false;
    if (!s_->started) {
        s_->started = true;
        alarm_ = Alarm::Make(s_);
        thread_ = std::thread([this] { Run(); });
        return;
    }
    s_->workerCv.notify_all();
}

void TThread::Suspend()
{
    {
        std::lock_guard lock(s_->m);
        s_->suspended = true;
    }
    s_->workerCv.notify_all();
}

bool TThread::Suspended() const
{
    std::lock_guard lock(s_->m);
    return s_->suspended;
}

void TThread::Terminate()
{
    {
        // Under the lock, so that a SleepUntil between its test of the flag
        // and its wait cannot miss the notification.
        std::lock_guard lock(s_->m);
        s_->terminated = true;
    }
    s_->workerCv.notify_all();
}

bool TThread::Terminated() const
{
    return s_->terminated;
}

bool TThread::Finished() const
{
    std::lock_guard lock(s_->m);
    return s_->finished || !s_->started;
}

void TThread::Wake()
{
    {
        std::lock_guard lock(s_->m);
        s_->wake = true;
    }
    s_->workerCv.notify_all();
}

void TThread::SetFreeOnTerminate(bool free)
{
    std::lock_guard lock(s_->m);
    s_->freeOnTerminate = free;
}

bool TThread::FreeOnTerminate() const
{
    std::lock_guard lock(s_->m);
    return s_->freeOnTerminate;
}

int TThread::ReturnValue() const
{
    std::lock_guard lock(s_->m);
    return s_->returnValue;
}

void TThread::SetReturnValue(int value)
{
    std::lock_guard lock(s_->m);
    s_->returnValue = value;
}

int TThread::WaitFor()
{
    std::unique_lock lock(s_->m);
    if (!s_->started)
        return s_->returnValue;
    for (;;) {
        if (s_->pending && s_->pending->state == RequestState::Pending) {
            auto request = s_->pending;
            if (!IsDue(*request)) {
                s_->uiCv.wait_until(lock, request->notBefore);
                continue;
            }
            lock.unlock();
            Shared::Serve(s_, request);
            lock.lock();
            continue;
        }
        if (s_->finished)
            break;
        s_->uiCv.wait(lock);
    }
    lock.unlock();
    if (thread_.joinable())
        thread_.join();
    lock.lock();
    return s_->returnValue;
}

void TThread::WaitWhileSuspended(std::unique_lock<std::mutex> &lock)
{
    s_->workerCv.wait(lock, [&] { return !s_->suspended || s_->discarded; });
    if (s_->discarded)
        throw Discarded {};
}

void TThread::Synchronize(const std::function<void()> &fn)
{
    bool onWorker = false;
    {
        std::lock_guard lock(s_->m);
        onWorker = std::this_thread::get_id() == s_->workerId;
    }
    if (!onWorker) {
        fn();
        return;
    }
    auto request = std::make_shared<Request>();
    request->fn = fn;
    {
        std::unique_lock lock(s_->m);
        WaitWhileSuspended(lock);
        s_->pending = request;
    }
    s_->uiCv.notify_all();
    if (auto *app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            app, [s = s_, request] { Shared::Serve(s, request); }, Qt::QueuedConnection);
    }
    std::unique_lock lock(s_->m);
    s_->workerCv.wait(lock,
        [&] { return request->state == RequestState::Done || request->state == RequestState::Cancelled; });
    if (request->state == RequestState::Cancelled)
        throw Discarded {};
}

bool TThread::SleepUntil(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(s_->m);
    for (;;) {
        if (s_->discarded)
            throw Discarded {};
        if (s_->suspended) {
            WaitWhileSuspended(lock);
            s_->wake = false;
            return false;
        }
        if (s_->terminated || s_->wake) {
            s_->wake = false;
            return false;
        }
        if (s_->workerCv.wait_until(lock, deadline) == std::cv_status::timeout)
            return true;
    }
}

bool TThread::SynchronizeAt(
    std::chrono::steady_clock::time_point deadline, const std::function<bool(TimePoint &next)> &fn)
{
    if (s_->alarmFd < 0) {
        for (;;) {
            if (!SleepUntil(deadline))
                return false;
            bool again = false;
            Synchronize([&] { again = fn(deadline); });
            if (!again)
                return true;
        }
    }
    auto request = std::make_shared<Request>();
    request->again = fn;
    request->notBefore = deadline;
    std::unique_lock lock(s_->m);
    if (!s_->Interrupted()) {
        s_->pending = request;
        lock.unlock();
        // WaitFor serves it too, when it is due.
        s_->uiCv.notify_all();
        Shared::SetAlarm(s_->alarmFd, deadline);
        lock.lock();
        s_->workerCv.wait(lock, [&] {
            return request->state == RequestState::Done || request->state == RequestState::Cancelled
                || (request->state == RequestState::Pending && s_->Interrupted());
        });
        if (request->state == RequestState::Done)
            return true;
        if (request->state == RequestState::Cancelled)
            throw Discarded {};
        request->state = RequestState::Withdrawn;
        if (s_->pending == request)
            s_->pending.reset();
    }
    if (s_->discarded)
        throw Discarded {};
    if (s_->suspended)
        WaitWhileSuspended(lock);
    s_->wake = false;
    return false;
}

void TThread::Run()
{
#if defined(__linux__)
    // The runners sleep to absolute deadlines; the default 50 us slack would
    // show up as lateness of every step change.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    {
        std::lock_guard lock(s_->m);
        s_->workerId = std::this_thread::get_id();
    }
    bool freeSelf = false;
    try {
        {
            // Suspended or discarded before it got going: it must not begin.
            std::unique_lock lock(s_->m);
            WaitWhileSuspended(lock);
        }
        Execute();
        if (OnTerminate)
            Synchronize(OnTerminate);
        std::lock_guard lock(s_->m);
        freeSelf = s_->freeOnTerminate && !s_->discarded;
    } catch (const Discarded &) {
    }
    {
        std::lock_guard lock(s_->m);
        s_->finished = true;
    }
    s_->uiCv.notify_all();
    if (freeSelf) {
        if (auto *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [this] { delete this; }, Qt::QueuedConnection);
    }
}
