/*
 * Turns signals into calls on the event loop through a pipe shared by the whole process. OnSignal
 * writes the signal number as one byte, the notifier wakes the loop, and Drain reads the bytes and
 * calls the handler.
 */
#include "cli/SignalWatch.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
int WakeFds[2] = { -1, -1 };
// A closed terminal (SIGHUP) and SIGQUIT end a run like a stop request, not
// by the default action, which would leave the relays as they are.
constexpr int Watched[] = { SIGINT, SIGTERM, SIGHUP, SIGQUIT };

extern "C" void OnSignal(int signal)
{
    // The write may change errno under the code that the signal interrupted.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    (void)!write(WakeFds[1], &byte, 1);
    errno = saved;
}
} // namespace

SignalWatch::SignalWatch(std::function<void(int)> handled, QObject *parent)
    : QObject(parent)
    , handled_(std::move(handled))
{
    // The pipe outlives the object, so a later SignalWatch uses it again. Non-blocking ends keep a
    // full pipe from hanging the handler and let Drain stop once it is empty.
    if (WakeFds[0] < 0 && pipe2(WakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier_ = new QSocketNotifier(WakeFds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { Drain(); });
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : Watched)
        sigaction(signal, &action, nullptr);
}

SignalWatch::~SignalWatch()
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal : Watched)
        sigaction(signal, &action, nullptr);
}

void SignalWatch::Drain()
{
    unsigned char bytes[16];
    ssize_t n;
    while ((n = read(WakeFds[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            // Stored before the call, so that Caught() already answers inside the handler.
            caught_ = bytes[i];
            if (handled_)
                handled_(bytes[i]);
        }
    }
}
