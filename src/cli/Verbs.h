#pragma once

#include <QStringList>
#include <optional>

class QCommandLineParser;

// The command line beyond the program's name selects a window-less verb.
bool WantsVerb(int argc, char **argv);

// Runs the verb of the command line under a QCoreApplication (no display, no
// platform plugin) and returns the exit status.
int RunVerb(int argc, char **argv);

// Each verb gets the arguments after its name. The usage line of a verb, for
// the message after a bad argument.
int RunBoards(const QStringList &args);
int RunSet(const QStringList &args);
int RunPlay(const QStringList &args);
int RunClock(const QStringList &args);
// The relays on an MQTT broker, with or without the switch clock (remote/Serve.cpp).
int RunServe(const QStringList &args);
// The next switchings of a schedule, and its week ahead as a picture.
int RunNext(const QStringList &args);
int RunWeek(const QStringList &args);
// Shows or changes the sun points, holidays and random shifts beside a schedule.
int RunExtras(const QStringList &args);
// Shows or changes the switch points of a schedule.
int RunPoints(const QStringList &args);
// The day's sun events at the location of a schedule's extras.
int RunSun(const QStringList &args);

// Prints "zrl8 VERB: problem" and the verb's usage on stderr; returns ExitUsage.
int UsageError(const QString &verb, const QString &problem);
// The verb's full help on stdout; returns ExitOk.
int PrintVerbHelp(const QString &verb);

// Adds -h/--help and parses a verb's arguments. Returns the exit status when
// the verb is done already (a wrong command line, or help), else nothing.
std::optional<int> ParseVerbArguments(
    QCommandLineParser &parser, const QString &verb, const QStringList &args);
