#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>

// What the service tells systemd under Type=notify: the datagram of
// sd_notify(3), written here, so that no library of systemd is needed.
// Without NOTIFY_SOCKET in the environment nothing is sent.

// Sends state ("READY=1") to the socket that notifySocket names: a path, or
// an abstract name when it starts with '@'. False when it could not be sent.
bool SendNotify(const QString &notifySocket, const QByteArray &state);
// SendNotify to $NOTIFY_SOCKET; does nothing without it.
void NotifyServiceManager(const QByteArray &state);

// The watchdog interval that systemd asks this process to keep, from the
// values of WATCHDOG_USEC and WATCHDOG_PID: zero without one, or when the
// interval is meant for another process.
std::chrono::microseconds WatchdogInterval(const QByteArray &usec, const QByteArray &pid, qint64 ownPid);

// Sends WATCHDOG=1 when half the interval asked for has passed since the
// last one; does nothing without a watchdog. Safe from any thread: the one
// that switches the relays calls it, so that a hung clock is restarted.
void PingWatchdog();
// The interval asked for of this process (see WatchdogInterval), or zero.
std::chrono::microseconds ProcessWatchdogInterval();
