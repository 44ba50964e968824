#pragma once

#include "core/port/PortChoice.h"
#include "progflow/core/ProgramStep.h"
#include "swclock/core/ClockExtras.h"
#include "swclock/core/SwitchPoint.h"

#include "core/port/SmallPort.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QCommandLineParser;

// Exit statuses of the window-less verbs.
constexpr int ExitOk = 0;
constexpr int ExitFailure = 1; // the job failed: a file, the port
constexpr int ExitUsage = 2; // the command line is wrong

// The line logged for a switching: local date and time to the millisecond,
// the pattern in hex, and the channels that went on and off since before.
// what, when not empty, comes after the time ("step 3").
QString SwitchingLine(const QString &when, const QString &what, std::uint8_t before, std::uint8_t after);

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

// The steps of an .abl file, or nothing with the reason in error ("FILE: ...").
std::optional<std::vector<ProgramStep>> LoadProgramFile(const QString &fileName, QString *error);

// The table of a switch clock file, or nothing with the reason in error. A
// file the desktop program would open as a fresh table (missing, empty, a
// count of 0) or one cut short is refused: a service must not run an empty
// schedule because its file went missing.
std::optional<SwitchTable> LoadScheduleFile(const QString &fileName, QString *error);

// A switch clock's schedule as its files give it: the points of its
// "Switch.tim" and the extras beside it (none when that file is missing).
struct ClockFiles {
    SwitchTable Table;
    ClockExtras Extras;
};
// Both, or nothing with the reason in error (naming the file that failed).
std::optional<ClockFiles> LoadClockFiles(const QString &fileName, QString *error);
// "3 sun points, 1 holiday, random on 2 channels": what the extras add, for
// a log line; empty when they add nothing.
QString ExtrasSummary(const ClockExtras &extras);

// The first option a parsed command line gives more than once ("--port"),
// or an empty string: a second value would silently win over the first.
QString RepeatedOption(const QCommandLineParser &parser);

// The --port, --driver and --active-low options every verb that drives the
// port takes.
void AddPortOption(QCommandLineParser &parser);
// What those options of a parsed command line choose (an option not given
// chooses nothing); nothing, with the reason in error, when a value is wrong.
std::optional<PortChoice> ReadPortOptions(const QCommandLineParser &parser, QString *error);
// Makes the choice this process's (over the environment and the settings
// file) and reads the port setting under it.
void ApplyPortChoice(const PortChoice &choice);
// ReadPortOptions, then ApplyPortChoice; false with the reason in error when
// a value is wrong.
bool ApplyPortOption(const QCommandLineParser &parser, QString *error);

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
