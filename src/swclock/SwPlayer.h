#pragma once

#include "core/RunObserver.h"

#include <QFrame>
#include <memory>

class QLabel;
class TLocalClock;
class TPlayerButton;
class TStatus;
class TSwClockList;
class TSwPlayerThread;

// The play, pause and stop panel of the switch clock. During a run an LED row
// with its caption stands beside it on the window.
class TSwPlayer : public QFrame, private RunObserver {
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
    bool Running() const { return running_; }

    void UpdateTexts();
    void UpdateDisplayTexts();

    // Where the runners read the local time; the system clock unless a test
    // puts another. Must outlive the runs.
    void SetClock(const TLocalClock *clock) { clock_ = clock; }

    TPlayerButton *PlayButton() const { return playButton_; }
    TPlayerButton *PauseButton() const { return pauseButton_; }
    TPlayerButton *StopButton() const { return stopButton_; }
    TStatus *Leds() const { return leds_; }
    QLabel *LedCaption() const { return ledCaption_; }

private:
    void DisposeRunner();
    void HandleMessage(int messageId);
    void Play();
    void Pause();
    // The runner's display: the LED row.
    void PatternOutput(std::int32_t step, std::uint8_t pattern) override;

    TSwClockList &clockList_;
    TPlayerButton *playButton_ = nullptr;
    TPlayerButton *pauseButton_ = nullptr;
    TPlayerButton *stopButton_ = nullptr;
    QLabel *ledCaption_ = nullptr;
    TStatus *leds_ = nullptr;
    std::unique_ptr<TSwPlayerThread> runner_;
    bool running_ = false;
    const TLocalClock *clock_ = nullptr;
};
