#include "cli/CliSupport.h"
#include "cli/LogObserver.h"
#include "cli/ScheduleWatch.h"
#include "cli/SignalWatch.h"
#include "cli/Verbs.h"
#include "output/PrinterPort.h"
#include "output/RegConfig.h"
#include "swclock/SwPlayerThread.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <memory>

namespace {

// One schedule in force: the table and the runner that plays it. A new save
// replaces both, and the new runner's start puts every channel into the state
// the new schedule gives for now, with one write.
class ClockService {
public:
    ClockService(QString fileName, SwitchTable table)
        : fileName_(std::move(fileName))
        , lptPort_(Config->LptPort)
    {
        Start(std::move(table));
    }
    ~ClockService() { Stop(); }

    void Reload(const ScheduleWatch::Identity &)
    {
        QString error;
        auto table = LoadScheduleFile(fileName_, &error);
        if (!table) {
            PrintError(QStringLiteral("%1 %2; the running schedule stays in force").arg(LogTime(), error));
            return;
        }
        PrintError(QStringLiteral("%1 %2 reloaded").arg(LogTime(), fileName_));
        Stop();
        Start(std::move(*table));
    }

    // The relays keep their state unless asked otherwise: a restart of the
    // service must not blink the lights.
    void Finish(bool off)
    {
        Stop();
        if (off) {
            WriteOutputs(0);
            log_.Written(0);
        }
    }

private:
    void Start(SwitchTable table)
    {
        table_ = std::make_unique<SwitchTable>(std::move(table));
        runner_ = std::make_unique<TSwPlayerThread>(*table_);
        KeepPortChoice(lptPort_);
        runner_->SetObserver(&log_);
        runner_->Resume();
    }
    void Stop()
    {
        if (!runner_)
            return;
        runner_->Terminate();
        runner_->WaitFor();
        runner_.reset();
    }

    QString fileName_;
    std::int32_t lptPort_;
    LogObserver log_;
    std::unique_ptr<SwitchTable> table_;
    std::unique_ptr<TSwPlayerThread> runner_;
};

} // namespace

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
    ClockService service(fileName, std::move(*table));
    ScheduleWatch watch(fileName, [&service, &watch](const ScheduleWatch::Identity &found) {
        watch.Loaded(found);
        service.Reload(found);
    });
    watch.Loaded(identity);
    SignalWatch stopSignals([](int) { QCoreApplication::quit(); });
    QCoreApplication::exec();
    service.Finish(parser.isSet(offAtExit));
    return ExitOk;
}
