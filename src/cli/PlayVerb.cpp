/*
 * Plays one program file on the port until it ends or a signal stops it. Arguments, port choice
 * and program are all settled before the port is opened, so a wrong file never gets that far. A
 * runner thread then plays the steps while the main thread sits in the event loop, which both the
 * normal end and the signal handler quit.
 */
#include "cli/ExitStatus.h"
#include "cli/LoadFiles.h"
#include "cli/LogObserver.h"
#include "cli/PortOptions.h"
#include "cli/SignalWatch.h"
#include "cli/VerbLog.h"
#include "cli/VerbPort.h"
#include "cli/Verbs.h"
#include "progflow/core/PlayerThread.h"
#include "progflow/core/StepSource.h"

#include <QCommandLineParser>
#include <QCoreApplication>

int RunPlay(const QStringList &args)
{
    const QString verb = QStringLiteral("play");
    QCommandLineParser parser;
    AddPortOption(parser);
    const QCommandLineOption repeat(
        QStringLiteral("repeat"), QStringLiteral("play over and over until stopped"));
    parser.addOption(repeat);
    parser.addPositionalArgument(QStringLiteral("FILE.abl"), QStringLiteral("the program"));
    if (const auto done = ParseVerbArguments(parser, verb, args))
        return *done;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1)
        return UsageError(verb,
            positional.isEmpty() ? QStringLiteral("FILE.abl is missing")
                                 : QStringLiteral("one FILE.abl only"));
    QString error;
    if (!ApplyPortOption(parser, &error))
        return UsageError(verb, error);
    BeginServiceLog();
    auto steps = LoadProgramFile(positional.first(), &error);
    if (!steps) {
        PrintError(QStringLiteral("zrl8 %1: %2").arg(verb, error));
        return ExitFailure;
    }
    if (!OpenVerbPort(verb))
        return ExitFailure;

    // The program and the log are declared before the runner that holds on to them, so they are
    // destroyed after it.
    const StepVector program(std::move(*steps), parser.isSet(repeat));
    LogObserver log;
    TPlayerThread runner(program, &log);
    runner.OnTerminate = [] { QCoreApplication::quit(); };
    // Ends the run as Stop does: the runner leaves after the tick in progress
    // and writes 0 itself; waiting serves that tick and the end notification.
    SignalWatch stopSignals([&runner](int) {
        runner.Terminate();
        runner.WaitFor();
        QCoreApplication::quit();
    });
    // Started only once OnTerminate and the signal watch are in place, so that even a very short
    // program finds its end handled.
    runner.Resume();
    QCoreApplication::exec();
    // The thread must be finished before the locals it uses go out of scope.
    runner.WaitFor();
    return ExitOk;
}
