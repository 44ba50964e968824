#pragma once

#include "cli/LogObserver.h"
#include "cli/ScheduleWatch.h"
#include "swclock/core/LocalClock.h"
#include "swclock/core/SwPlayerThread.h"
#include "swclock/core/SwitchPoint.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

// The switch clock without a window: one schedule in force, the runner that
// plays it, and the watch on its file. A new save replaces table and runner,
// and the new runner's start puts every channel into the state the new
// schedule gives for now, with one write; a file that fails to load leaves the
// running schedule in force and says why.
class ClockService {
public:
    using Output = std::function<void(const TClockOutput &)>;

    // loaded is the identity of the file as it was before table was read from
    // it, so that a save in between is not missed. Without output the runner
    // writes to the port and logs each write; with it, output gets the clock's
    // patterns instead (see TSwPlayerThread::SetOutput).
    ClockService(QString fileName, SwitchTable table, const ScheduleWatch::Identity &loaded,
        const TLocalClock &clock = SystemLocalClock(), Output output = {});
    ~ClockService();
    ClockService(const ClockService &) = delete;
    ClockService &operator=(const ClockService &) = delete;

    // Ends the runner. The relays keep their state unless off is asked for:
    // a restart of the service must not blink the lights.
    void Finish(bool off);

private:
    void Reload(const ScheduleWatch::Identity &found);
    void Start(SwitchTable table);
    void Stop();

    QString fileName_;
    const TLocalClock &clock_;
    Output output_;
    LogObserver log_;
    std::unique_ptr<SwitchTable> table_;
    std::unique_ptr<TSwPlayerThread> runner_;
    ScheduleWatch watch_;
};
