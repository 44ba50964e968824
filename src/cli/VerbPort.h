#pragma once

// The port a verb drives: opened with its lock, its board events logged, and
// its last pattern waited for at the verb's end.

#include "core/port/PortDriver.h"

#include <QString>
#include <functional>

// Opens the port chosen now, with its lock. On failure prints why (prefixed
// with verb) and returns false, also when the lock cannot be taken. From then
// on the board's events (lost, back, another state) are logged on stderr.
bool OpenVerbPort(const QString &verb);

// Told of every board event after OpenVerbPort has logged it, on the
// driver's thread; empty: nobody else listens.
void SetPortEventListener(std::function<void(const PortEvent &)> listener);

// Waits a few seconds for the last pattern to reach a board, so that it is
// not lost with the process; false, logged, when it did not get there.
bool FlushVerbPort(const QString &verb);

// FlushVerbPort at the end of a verb, once: a later call has the first one's
// answer at once.
bool FlushVerbPortAtEnd(const QString &verb);

// The end of a service: FlushVerbPortAtEnd, then the stop line, the last one
// (the board's events are no longer logged). Returns the exit status: code,
// or ExitFailure where the last pattern did not reach the board, unless a
// signal ended the service.
int EndService(const QString &verb, int signal, int code);
