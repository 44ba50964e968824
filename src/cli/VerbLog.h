#pragma once

// Where a verb's lines go: what it shows on stdout, and its messages and log
// lines on stderr, with the time and the journal's priority.

#include <QString>
#include <optional>

// The local date and time now, as the log lines show it.
QString LogTime();

// How much a line matters, in the journal's numbers (sd-daemon priorities).
enum class LogPriority { Critical = 2, Error = 3, Warning = 4, Notice = 5, Info = 6, Debug = 7 };

// One line on stderr, at once. Under systemd (JOURNAL_STREAM set) each line
// starts with the journal's <N> priority mark; without a priority given, a
// log line (one that starts with the time) is Info, anything else an Error.
// Once the service log has begun, every line starts with the time.
void PrintError(const QString &line, std::optional<LogPriority> priority = std::nullopt);
// What a verb shows, on stdout at once.
void PrintOut(const QString &text);
// From now on every line on stderr is a log line of a running service, and
// starts with the time; a wrong command line is answered before.
void BeginServiceLog();
// Qt's own messages go to stderr through PrintError, at their priority.
void InstallQtLogHandler();
// A log line: the time first, then text.
void LogLine(const QString &text, LogPriority priority = LogPriority::Info);
// The last line of a service: that it stopped, on which signal (0: none),
// and with which exit status when it failed.
void LogStopped(const QString &verb, int signal, int exitCode);
