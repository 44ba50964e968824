#pragma once

#include "core/RunObserver.h"
#include "swclock/core/ClockExtras.h"
#include "widgets/PlayerPanel.h"

#include <QString>
#include <functional>
#include <memory>

class QLabel;
class TLocalClock;
class TStatus;
class TSwClockList;
class TSwPlayerThread;
class Schedule;

// The play, pause and stop panel of the switch clock (PlayerPanel). During a
// run an LED row with its caption stands beside it on the window. A run goes
// on until it is stopped.
class TSwPlayer : public PlayerPanel, private RunObserver {
    Q_OBJECT
public:
    static constexpr int PanelMargin = 2;
    static constexpr int LedsLeft = 299;
    static constexpr int LedCaptionGap = 10;
    static constexpr int LedCaptionTopOffset = 3;

    TSwPlayer(QWidget *owner, TSwClockList &clockList);
    ~TSwPlayer() override;

    // Returns the panel to idle. A running runner finishes its tick and ends;
    // a paused one is discarded without running again. The relays keep their state.
    void EndRun();

    TSwPlayerThread *Runner() const { return runner_.get(); }

    void UpdateDisplayTexts();

    // Where the runners read the local time; the system clock unless a test
    // puts another. Must outlive the runs.
    void SetClock(const TLocalClock *clock) { clock_ = clock; }

    // The extras beside the schedule's file, which every run applies: read
    // again at the start of each run, so that a save from the command line
    // counts from the next run. shown hears what was read (nothing, with the
    // reason, when the file is broken: the run then goes without them).
    using ExtrasShown = std::function<void(const ClockExtras *extras, const QString &error)>;
    void SetExtrasFile(const QString &fileName, ExtrasShown shown);
    void ReadExtras();

    TStatus *Leds() const { return leds_; }
    QLabel *LedCaption() const { return ledCaption_; }

private:
    void ShowRunDisplay() override;
    void ShowIdle() override;
    TThread *CreateRunner() override;
    TThread *CurrentRunner() const override;
    void DisposeRunner() override;
    // The runner's display: the LED row.
    void PatternOutput(std::int32_t step, std::uint8_t pattern) override;

    TSwClockList &clockList_;
    QLabel *ledCaption_ = nullptr;
    TStatus *leds_ = nullptr;
    QString extrasFile_;
    ExtrasShown extrasShown_;
    ClockExtras extras_;
    // Before runner_, which reads it.
    std::unique_ptr<Schedule> schedule_;
    std::unique_ptr<TSwPlayerThread> runner_;
    const TLocalClock *clock_ = nullptr;
};
