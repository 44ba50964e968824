#pragma once

#include "core/AbruptEnd.h"

#include <QFrame>

class TPlayerButton;
class TThread;

// What the player panels share: the play, pause and stop buttons in a sunken
// frame and what they do to a run. Each panel brings its runner and what it
// shows during a run.
//
//   state    runner                 Play            Pause          Stop
//   idle     none                   up, active      up, inactive   inactive
//   running  exists, not suspended  down, inactive  up, active     active
//   paused   exists, suspended      down, inactive  down, active   active
//
// Running() is true in the running state only. RunningChanged follows every
// change of it: at play, at pause, at resume, and at the end of a run once the
// runner is gone, so that listeners see the panel idle.
class PlayerPanel : public QFrame {
    Q_OBJECT
public:
    bool Running() const { return running_; }

    TPlayerButton *PlayButton() const { return playButton_; }
    TPlayerButton *PauseButton() const { return pauseButton_; }
    TPlayerButton *StopButton() const { return stopButton_; }

    // The buttons' hints, from the text catalogue.
    virtual void UpdateTexts();

signals:
    void RunningChanged(bool running);

protected:
    // Idle, with the buttons in place; each panel sets its own size.
    explicit PlayerPanel(QWidget *owner);

    // Returns the panel to idle and disposes of the runner, if any.
    void ReturnToIdle();

    // Set once the program ends under the window: from then on the panel draws
    // nothing, not even what its runner's last ticks would show.
    bool DisplayGone() const { return displayGone_; }

    // What the panel shows during a run: made the first time, shown at every play.
    virtual void ShowRunDisplay() = 0;
    // Hides that again at the end of a run.
    virtual void ShowIdle() = 0;
    // A new runner, still suspended, that the panel owns from now on.
    virtual TThread *CreateRunner() = 0;
    // The runner of the run in progress, or none.
    virtual TThread *CurrentRunner() const = 0;
    // Ends and frees the runner: a running one is asked to end and waited for,
    // a paused one is discarded without running again.
    virtual void DisposeRunner() = 0;

private:
    void HandleMessage(int messageId);
    void Play();
    void Pause();
    void SetRunning(bool running);
    void EndRunWithoutDisplay();

    TPlayerButton *playButton_;
    TPlayerButton *pauseButton_;
    TPlayerButton *stopButton_;
    bool running_ = false;
    bool displayGone_ = false;
    // The program may end under the window with its display already gone
    // (the X server lost): the run then ends as Stop ends it, relays and
    // all, but painting there would be painting on a dead connection.
    AbruptEndGuard endGuard_ { [this] { EndRunWithoutDisplay(); } };
};
