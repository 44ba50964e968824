#pragma once

#include "core/RunObserver.h"
#include "widgets/PlayerPanel.h"

class QCheckBox;
class QLabel;
class StepClock;
class TMyList;
class TPlayerThread;
class TStatus;

// The player panel under the step list: play, pause and stop (PlayerPanel),
// the repeat box, enabled only while idle, and during a run a display line
// with the step number and the LEDs. A run may end by itself.
class TPlayer : public PlayerPanel, private RunObserver {
    Q_OBJECT
public:
    // Display line, from the panel's top.
    static constexpr int StepCaptionLeft = 10;
    static constexpr int CaptionTopOffset = 28;
    static constexpr int LedsLeft = 310;
    static constexpr int LedsTopOffset = 25;
    static constexpr int StepNumberGap = 5;
    static constexpr int LedCaptionGap = 10;
    // Inside the panel.
    static constexpr int WidthAfterButtons = 72;
    static constexpr int RepeatLeft = 75;
    static constexpr int RepeatTop = 1;
    static constexpr int RepeatWidth = 55;
    static constexpr int RepeatHeight = 16;

    TPlayer(QWidget *owner, TMyList *stepList);
    ~TPlayer() override;

    void EndRun(bool terminate);
    void UpdateTexts() override;
    void UpdateDisplayTexts();

    TPlayerThread *Runner() const { return runner_; }

    QCheckBox *RepeatBox() const { return repeatBox_; }
    QLabel *StepCaption() const { return stepCaption_; }
    QLabel *StepNumberLabel() const { return stepNumberLabel_; }
    QLabel *LedCaption() const { return ledCaption_; }
    TStatus *Leds() const { return leds_; }

    // Runs of this panel take their time from clock (tests).
    void SetClock(const StepClock *clock) { clock_ = clock; }

private:
    void ShowRunDisplay() override;
    void ShowIdle() override;
    TThread *CreateRunner() override;
    TThread *CurrentRunner() const override;
    void DisposeRunner() override;
    void RunnerEnded();
    void RepeatBoxClick();
    void CreateDisplayLine();
    // The runner's display: the step number and the LED row.
    void PatternOutput(std::int32_t step, std::uint8_t pattern) override;

    TMyList *stepList_;
    QCheckBox *repeatBox_;
    QLabel *stepCaption_ = nullptr;
    QLabel *stepNumberLabel_ = nullptr;
    QLabel *ledCaption_ = nullptr;
    TStatus *leds_ = nullptr;
    TPlayerThread *runner_ = nullptr;
    const StepClock *clock_ = nullptr;
    bool stopped_ = true;
};
