/*
 * Builds a systemd notification datagram and sends it to the socket that NOTIFY_SOCKET names.
 * PingWatchdog takes the interval from ProcessWatchdogInterval, which parses the environment
 * through WatchdogInterval, and hands a due ping to NotifyServiceManager, which passes it to
 * SendNotify. Socket name and interval are function statics read on first use, so a later change
 * of the environment has no effect.
 */
#include "cli/ServiceNotify.h"

#include <QFile>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

bool SendNotify(const QString &notifySocket, const QByteArray &state)
{
    const QByteArray name = QFile::encodeName(notifySocket);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // A name that fills sun_path completely passes here; whether it fits depends on its kind and
    // is settled below.
    if (name.isEmpty() || static_cast<std::size_t>(name.size()) > sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    // An abstract name has no terminating zero: its length is all there is.
    if (name.startsWith('@'))
        address.sun_path[0] = '\0';
    else if (static_cast<std::size_t>(name.size()) == sizeof address.sun_path)
        return false;
    // The length covers the bytes in use, plus the terminating zero for a path. With sun_path at
    // offset 2, "/run/a" gives 2 + 6 + 1 = 9 and "@a" gives 2 + 2 = 4.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path)
        + static_cast<std::size_t>(name.size()) + (name.startsWith('@') ? 0 : 1));
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const ssize_t sent = ::sendto(fd, state.constData(), static_cast<std::size_t>(state.size()), MSG_NOSIGNAL,
        reinterpret_cast<const sockaddr *>(&address), length);
    ::close(fd);
    return sent == state.size();
}

void NotifyServiceManager(const QByteArray &state)
{
    // Read once: systemd does not move the socket under a running service.
    static const QString socket = qEnvironmentVariable("NOTIFY_SOCKET");
    if (!socket.isEmpty())
        SendNotify(socket, state);
}

std::chrono::microseconds WatchdogInterval(const QByteArray &usec, const QByteArray &pid, qint64 ownPid)
{
    bool ok = false;
    const qint64 interval = usec.toLongLong(&ok);
    if (!ok || interval <= 0)
        return std::chrono::microseconds::zero();
    // Without a pid the interval holds for whichever process reads it; a pid that is no number
    // counts as another process.
    if (!pid.isEmpty()) {
        const qint64 meantFor = pid.toLongLong(&ok);
        if (!ok || meantFor != ownPid)
            return std::chrono::microseconds::zero();
    }
    return std::chrono::microseconds(interval);
}

std::chrono::microseconds ProcessWatchdogInterval()
{
    static const std::chrono::microseconds interval = qEnvironmentVariableIsEmpty("NOTIFY_SOCKET")
        ? std::chrono::microseconds::zero()
        : WatchdogInterval(qgetenv("WATCHDOG_USEC"), qgetenv("WATCHDOG_PID"), ::getpid());
    return interval;
}

void PingWatchdog()
{
    const std::chrono::microseconds interval = ProcessWatchdogInterval();
    if (interval.count() == 0)
        return;
    using Clock = std::chrono::steady_clock;
    // Zero stands for no ping yet.
    static std::atomic<Clock::rep> last { 0 };
    const Clock::rep now = Clock::now().time_since_epoch().count();
    // Half the interval leaves room for a late call: 30000000 microseconds allow a ping every 15
    // seconds.
    const Clock::rep half = std::chrono::duration_cast<Clock::duration>(interval / 2).count();
    Clock::rep before = last.load();
    // The first ping goes at once; two threads that ask together send one.
    if (before != 0 && now - before < half)
        return;
    // Of two threads that read the same last value, one stores its time and sends; the other's
    // exchange fails and it sends nothing.
    if (last.compare_exchange_strong(before, now))
        NotifyServiceManager("WATCHDOG=1");
}
