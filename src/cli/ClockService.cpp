#include "cli/ClockService.h"

#include "cli/CliSupport.h"
#include "output/core/PrinterPort.h"

#include <mutex>
#include <thread>

namespace {
// "1 d 2 h 5 min 3 s", to the whole second, without the parts that are 0.
QString DurationText(std::int64_t milliseconds)
{
    std::int64_t seconds = (milliseconds + 500) / 1000;
    const std::pair<std::int64_t, const char *> units[]
        = { { 86400, "d" }, { 3600, "h" }, { 60, "min" }, { 1, "s" } };
    QStringList parts;
    for (const auto &[size, name] : units) {
        if (seconds >= size) {
            parts << QStringLiteral("%1 %2").arg(seconds / size).arg(QLatin1String(name));
            seconds %= size;
        }
    }
    return parts.isEmpty() ? QStringLiteral("0 s") : parts.join(QLatin1Char(' '));
}

QString JumpLine(const TClockJump &jump)
{
    const QString by = DurationText(jump.Milliseconds);
    switch (jump.What) {
    case TClockJump::Kind::Forward:
        return QStringLiteral("%1 clock jumped forward by %2, switched to the schedule's state")
            .arg(LogTime(), by);
    case TClockJump::Kind::BackFollowed:
        return QStringLiteral("%1 clock went back by %2, switched to the schedule's state")
            .arg(LogTime(), by);
    case TClockJump::Kind::BackWaiting:
        break;
    }
    const ClockTime &t = jump.ResumeAt.Time;
    return QStringLiteral("%1 clock went back by %2; nothing switches again before %3")
        .arg(LogTime(), by,
            QString::asprintf(
                "%04d-%02d-%02d %02d:%02d:%02d", t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second));
}
} // namespace

struct ClockService::Mailbox {
    std::mutex m;
    QObject *receiver = nullptr;
};

ClockService::ClockService(QString fileName, SwitchTable table, const ScheduleWatch::Identity &loaded,
    const TLocalClock &clock, Output output)
    : fileName_(std::move(fileName))
    , clock_(clock)
    , output_(std::move(output))
    , mailbox_(std::make_shared<Mailbox>())
    , watch_(fileName_, [this](const ScheduleWatch::Identity &found) { Reload(found); })
{
    mailbox_->receiver = &context_;
    watch_.Loaded(loaded);
    Start(std::move(table));
}

ClockService::~ClockService()
{
    {
        std::lock_guard lock(mailbox_->m);
        mailbox_->receiver = nullptr;
    }
    Stop();
}

void ClockService::Reload(const ScheduleWatch::Identity &found)
{
    watch_.Loaded(found);
    const std::uint64_t read = ++reads_;
    // A file system that hangs holds up this thread only; a later save
    // starts a read of its own.
    std::thread([mailbox = mailbox_, fileName = fileName_, read, this] {
        QString error;
        auto table = LoadScheduleFile(fileName, &error);
        std::lock_guard lock(mailbox->m);
        // Posted events die with their receiver, so the service cannot be
        // reached after it has gone.
        if (mailbox->receiver)
            QMetaObject::invokeMethod(
                mailbox->receiver,
                [this, read, table = std::move(table), error]() mutable {
                    Loaded(read, std::move(table), error);
                },
                Qt::QueuedConnection);
    }).detach();
}

void ClockService::Loaded(std::uint64_t read, std::optional<SwitchTable> table, const QString &error)
{
    if (read != reads_)
        return;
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
    // A read still under way must not start the clock again.
    ++reads_;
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
    // A service left alone must follow a clock set far back, and switch on
    // the second the schedule names.
    TClockRunOptions options;
    options.FollowLongBackwardJumps = true;
    options.WholeSeconds = true;
    runner_->SetOptions(options);
    runner_->SetJumpReport([](const TClockJump &jump) { PrintError(JumpLine(jump)); });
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
