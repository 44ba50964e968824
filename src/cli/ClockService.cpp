#include "cli/ClockService.h"

#include "cli/CliSupport.h"
#include "output/core/PrinterPort.h"

ClockService::ClockService(QString fileName, SwitchTable table, const ScheduleWatch::Identity &loaded,
    const TLocalClock &clock, Output output)
    : fileName_(std::move(fileName))
    , clock_(clock)
    , output_(std::move(output))
    , watch_(fileName_, [this](const ScheduleWatch::Identity &found) { Reload(found); })
{
    watch_.Loaded(loaded);
    Start(std::move(table));
}

ClockService::~ClockService()
{
    Stop();
}

void ClockService::Reload(const ScheduleWatch::Identity &found)
{
    watch_.Loaded(found);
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

void ClockService::Finish(bool off)
{
    Stop();
    if (off) {
        WriteOutputs(0);
        log_.Written(0);
    }
}

void ClockService::Start(SwitchTable table)
{
    table_ = std::make_unique<SwitchTable>(std::move(table));
    runner_ = std::make_unique<TSwPlayerThread>(*table_, clock_);
    if (output_)
        runner_->SetOutput(output_);
    else
        runner_->SetObserver(&log_);
    runner_->Resume();
}

void ClockService::Stop()
{
    if (!runner_)
        return;
    runner_->Terminate();
    runner_->WaitFor();
    runner_.reset();
}
