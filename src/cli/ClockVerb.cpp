#include "cli/CliSupport.h"
#include "cli/ClockService.h"
#include "cli/SignalWatch.h"
#include "cli/Verbs.h"

#include <QCommandLineParser>
#include <QCoreApplication>

int RunClock(const QStringList &args)
{
    const QString verb = QStringLiteral("clock");
    QCommandLineParser parser;
    AddPortOption(parser);
    const QCommandLineOption offAtExit(
        QStringLiteral("off-at-exit"), QStringLiteral("all relays off when stopped"));
    parser.addOption(offAtExit);
    parser.addPositionalArgument(
        QStringLiteral("FILE"), QStringLiteral("the schedule (default: Switch.tim)"));
    if (const auto done = ParseVerbArguments(parser, verb, args))
        return *done;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1)
        return UsageError(verb, QStringLiteral("one FILE only"));
    QString error;
    if (!ApplyPortOption(parser, &error))
        return UsageError(verb, error);
    const QString fileName = positional.value(0, QStringLiteral("Switch.tim"));
    const auto identity = ScheduleWatch::IdentityOf(fileName);
    auto table = LoadScheduleFile(fileName, &error);
    if (!table) {
        PrintError(QStringLiteral("zrl8 %1: %2").arg(verb, error));
        return ExitFailure;
    }
    if (!OpenVerbPort(verb))
        return ExitFailure;

    PrintError(QStringLiteral("%1 switch clock from %2, %3 points per channel")
                   .arg(LogTime(), fileName)
                   .arg(table->PointCount()));
    ClockService service(fileName, std::move(*table), identity);
    int stopSignal = 0;
    SignalWatch stopSignals([&stopSignal](int signal) {
        stopSignal = signal;
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    service.Finish(parser.isSet(offAtExit));
    LogStopped(verb, stopSignal, ExitOk);
    return ExitOk;
}
