#include "cli/ClockService.h"

#include "cli/ClockFiles.h"
#include "cli/ServiceNotify.h"
#include "cli/VerbLog.h"
#include "output/core/PrinterPort.h"
#include "swclock/core/ExtrasFile.h"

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
        return QStringLiteral("clock jumped forward by %1, switched to the schedule's state").arg(by);
    case TClockJump::Kind::BackFollowed:
        return QStringLiteral("clock went back by %1, switched to the schedule's state").arg(by);
    case TClockJump::Kind::BackWaiting:
        break;
    }
    const ClockTime &t = jump.ResumeAt.Time;
    return QStringLiteral("clock went back by %1; nothing switches again before %2")
        .arg(by,
            QString::asprintf(
                "%04d-%02d-%02d %02d:%02d:%02d", t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second));
}
} // namespace

ClockIdentity ClockIdentityOf(const QString &fileName)
{
    return { ScheduleWatch::IdentityOf(fileName), ScheduleWatch::IdentityOf(ExtrasFileFor(fileName)) };
}

struct ClockService::Mailbox {
    std::mutex m;
    QObject *receiver = nullptr;
};

ClockService::ClockService(
    QString fileName, ClockFiles files, const ClockIdentity &loaded, const TLocalClock &clock, Output output)
    : fileName_(std::move(fileName))
    , clock_(clock)
    , output_(std::move(output))
    , mailbox_(std::make_shared<Mailbox>())
    , tableWatch_(fileName_, [this](const ScheduleWatch::Identity &) { Reload(fileName_); })
    , extrasWatch_(ExtrasFileFor(fileName_),
          [this](const ScheduleWatch::Identity &) { Reload(ExtrasFileFor(fileName_)); })
{
    mailbox_->receiver = &context_;
    tableWatch_.Loaded(loaded.Table);
    extrasWatch_.Loaded(loaded.Extras);
    Start(std::move(files));
}

ClockService::~ClockService()
{
    {
        std::lock_guard lock(mailbox_->m);
        mailbox_->receiver = nullptr;
    }
    Stop();
}

void ClockService::Reload(const QString &savedFile)
{
    // Both files are read again, whichever was saved: the schedule is the two together.
    const ClockIdentity found = ClockIdentityOf(fileName_);
    tableWatch_.Loaded(found.Table);
    extrasWatch_.Loaded(found.Extras);
    const std::uint64_t read = ++reads_;
    // A file system that hangs holds up this thread only; a later save
    // starts a read of its own.
    std::thread([mailbox = mailbox_, fileName = fileName_, savedFile, read, this] {
        QString error;
        auto files = LoadClockFiles(fileName, &error);
        std::lock_guard lock(mailbox->m);
        // Posted events die with their receiver, so the service cannot be
        // reached after it has gone.
        if (mailbox->receiver)
            QMetaObject::invokeMethod(
                mailbox->receiver,
                [this, read, files = std::move(files), savedFile, error]() mutable {
                    Loaded(read, std::move(files), savedFile, error);
                },
                Qt::QueuedConnection);
    }).detach();
}

void ClockService::Loaded(
    std::uint64_t read, std::optional<ClockFiles> files, const QString &savedFile, const QString &error)
{
    if (read != reads_)
        return;
    if (!files) {
        LogLine(QStringLiteral("%1; the running schedule stays in force").arg(error), LogPriority::Warning);
        return;
    }
    const QString extras = ExtrasSummary(files->Extras);
    LogLine(QStringLiteral("%1 reloaded%2")
                .arg(savedFile, extras.isEmpty() ? QString() : QStringLiteral(": ") + extras));
    // The new runner carries on where the old one is: after a clock set
    // back, the seconds up to where it waits have switched already.
    std::optional<TClockTakeOver> takeOver;
    if (runner_)
        takeOver = TClockTakeOver { runner_->SimTime(), runner_->ClockPattern() };
    Stop();
    Start(std::move(*files), takeOver);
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

void ClockService::Start(ClockFiles files, const std::optional<TClockTakeOver> &takeOver)
{
    files_ = std::make_unique<ClockFiles>(std::move(files));
    schedule_ = std::make_unique<Schedule>(files_->Table, files_->Extras);
    runner_ = std::make_unique<TSwPlayerThread>(*schedule_, clock_);
    // A service left alone must follow a clock set far back, and switch on
    // the second the schedule names.
    TClockRunOptions options;
    options.FollowLongBackwardJumps = true;
    options.WholeSeconds = true;
    runner_->SetOptions(options);
    // A clock that jumps is a trouble of the machine, whatever the schedule makes of it.
    runner_->SetJumpReport([](const TClockJump &jump) { LogLine(JumpLine(jump), LogPriority::Warning); });
    // The thread that switches the relays keeps the service manager's watchdog quiet.
    runner_->SetAlive(PingWatchdog);
    if (takeOver)
        runner_->TakeOver(*takeOver);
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
