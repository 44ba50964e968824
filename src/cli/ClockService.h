#pragma once

#include "cli/ClockFiles.h"
#include "cli/LogObserver.h"
#include "cli/ScheduleWatch.h"
#include "swclock/core/LocalClock.h"
#include "swclock/core/Schedule.h"
#include "swclock/core/SwPlayerThread.h"
#include "swclock/core/SwitchPoint.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// What a running schedule was read from: its "Switch.tim" and the extras beside it.
struct ClockIdentity {
    ScheduleWatch::Identity Table;
    ScheduleWatch::Identity Extras;

    bool operator==(const ClockIdentity &) const = default;
};
ClockIdentity ClockIdentityOf(const QString &fileName);

// The switch clock without a window: one schedule in force, the runner that
// plays it, and the watch on its files. A new save of either replaces the
// schedule and the runner, and the new runner puts every channel into the
// state the new schedule gives, with one write where it differs; after a
// clock set back it waits as the old one did, so nothing switches twice; a file that fails to load leaves the
// running schedule in force and says why. A saved file is read on a thread of
// its own: the runner ticks on this one and must not wait for a file system.
class ClockService {
public:
    using Output = std::function<void(const TClockOutput &)>;

    // loaded is the identity of the files as they were before they were
    // read, so that a save in between is not missed. Without output the runner
    // writes to the port and logs each write; with it, output gets the clock's
    // patterns instead (see TSwPlayerThread::SetOutput).
    ClockService(QString fileName, ClockFiles files, const ClockIdentity &loaded,
        const TLocalClock &clock = SystemLocalClock(), Output output = {});
    ~ClockService();
    ClockService(const ClockService &) = delete;
    ClockService &operator=(const ClockService &) = delete;

    // Ends the runner. The relays keep their state unless off is asked for:
    // a restart of the service must not blink the lights.
    void Finish(bool off);

private:
    // Where a reading thread hands its result; cleared when the service
    // goes, so that a read that outlives it has nobody to tell.
    struct Mailbox;
    void Reload(const QString &savedFile);
    void Loaded(
        std::uint64_t read, std::optional<ClockFiles> files, const QString &savedFile, const QString &error);
    void Start(ClockFiles files, const std::optional<TClockTakeOver> &takeOver = std::nullopt);
    void Stop();

    QString fileName_;
    const TLocalClock &clock_;
    Output output_;
    LogObserver log_;
    // Where the runner reads them, at addresses that hold for its run.
    std::unique_ptr<ClockFiles> files_;
    std::unique_ptr<Schedule> schedule_;
    std::unique_ptr<TSwPlayerThread> runner_;
    QObject context_;
    std::shared_ptr<Mailbox> mailbox_;
    // Only the result of the latest read counts.
    std::uint64_t reads_ = 0;
    ScheduleWatch tableWatch_;
    ScheduleWatch extrasWatch_;
};
