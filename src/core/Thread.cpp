#include "core/Thread.h"

#include <QCoreApplication>
#include <QMetaObject>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace {

// Thrown inside a discarded thread to unwind its Execute without running
// any more of it.
struct Discarded { };

enum class RequestState { Pending, Running, Done, Cancelled };

struct Request {
    std::function<void()> fn;
    RequestState state = RequestState::Pending;
};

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

    // Runs a request on the calling (UI) thread unless it has been served or
    // dropped already; the queued call and WaitFor may both try.
    static void Serve(const std::shared_ptr<Shared> &s, const std::shared_ptr<Request> &r)
    {
        {
            std::lock_guard lock(s->m);
            if (r->state != RequestState::Pending)
                return;
            r->state = RequestState::Running;
        }
        r->fn();
        {
            std::lock_guard lock(s->m);
            r->state = RequestState::Done;
            if (s->pending == r)
                s->pending.reset();
        }
        s->workerCv.notify_all();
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
        s_->uiCv.wait(lock,
            [&] { return s_->finished || (s_->pending && s_->pending->state == RequestState::Pending); });
        if (s_->pending && s_->pending->state == RequestState::Pending) {
            auto request = s_->pending;
            lock.unlock();
            Shared::Serve(s_, request);
            lock.lock();
            continue;
        }
        break;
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
