/*
 * Runs a switch clock schedule as a service until its event loop is told to quit. Mistakes on the
 * command line are answered first; then the service log begins, the files are identified and read,
 * and the port is opened. Only after all of that is the service manager told that the service is
 * ready.
 */
#include "cli/ClockFiles.h"
#include "cli/ClockService.h"
#include "cli/ExitStatus.h"
#include "cli/PortOptions.h"
#include "cli/ServiceNotify.h"
#include "cli/SignalWatch.h"
#include "cli/VerbLog.h"
#include "cli/VerbPort.h"
#include "cli/Verbs.h"
#include "swclock/core/SwClockFile.h"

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
    BeginServiceLog();
    const QString fileName = positional.value(0, DefaultScheduleFile());
    const ClockIdentity identity = ClockIdentityOf(fileName);
    auto files = LoadClockFiles(fileName, &error);
    if (!files) {
        PrintError(QStringLiteral("zrl8 %1: %2").arg(verb, error));
        return ExitFailure;
    }
    // Opened only once the files have loaded, so a schedule that cannot be read ends the verb
    // before the port is taken.
    if (!OpenVerbPort(verb))
        return ExitFailure;

    const QString extras = ExtrasSummary(files->Extras);
    const int points = files->Table.PointCount();
    LogLine(QStringLiteral("switch clock from %1, %2 %3 per channel%4")
                .arg(fileName)
                .arg(points)
                .arg(QLatin1String(points == 1 ? "point" : "points"),
                    extras.isEmpty() ? QString() : QStringLiteral("; ") + extras));
    ClockService service(fileName, std::move(*files), identity);
    // Stays 0 unless a signal ends the loop; the callback only notes the signal and quits, and the
    // shutdown happens below.
    int stopSignal = 0;
    SignalWatch stopSignals([&stopSignal](int signal) {
        stopSignal = signal;
        QCoreApplication::quit();
    });
    NotifyServiceManager("READY=1");
    QCoreApplication::exec();
    NotifyServiceManager("STOPPING=1");
    // The runner has to end before EndService waits for the last pattern, or it could still write
    // another; with --off-at-exit the 0 written here is that last pattern.
    service.Finish(parser.isSet(offAtExit));
    return EndService(verb, stopSignal, ExitOk);
}
