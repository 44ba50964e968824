/*
 * Drives a run from the three buttons: their messages arrive in HandleMessage, which starts,
 * suspends or resumes the runner, or returns the panel to idle. The runner and the run's display
 * come from virtual methods of the derived panel, while running_ is kept here.
 */
#include "widgets/PlayerPanel.h"

#include "core/Thread.h"
#include "widgets/PlayerButton.h"

PlayerPanel::PlayerPanel(QWidget *owner)
    : QFrame(owner)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    const TPlayerButtons buttons(this);
    playButton_ = buttons.Play;
    pauseButton_ = buttons.Pause;
    stopButton_ = buttons.Stop;
    pauseButton_->SetActive(false);
    stopButton_->SetActive(false);
    SetPlayerButtonHints(playButton_, pauseButton_, stopButton_);
    for (TPlayerButton *button : { playButton_, pauseButton_, stopButton_ })
        connect(button, &TPlayerButton::Message, this, &PlayerPanel::HandleMessage);
}

void PlayerPanel::UpdateTexts()
{
    SetPlayerButtonHints(playButton_, pauseButton_, stopButton_);
}

void PlayerPanel::SetRunning(bool running)
{
    if (running_ == running)
        return;
    running_ = running;
    emit RunningChanged(running);
}

void PlayerPanel::HandleMessage(int messageId)
{
    switch (messageId) {
    case WM_PLAYER_PLAY:
        Play();
        break;
    case WM_PLAYER_PAUSE:
        Pause();
        break;
    case WM_PLAYER_STOP:
        ReturnToIdle();
        break;
    default:
        break;
    }
}

void PlayerPanel::Play()
{
    pauseButton_->SetActive(true);
    stopButton_->SetActive(true);
    ShowRunDisplay();
    // Play locks itself until the run ends, so a run in progress is only met
    // when a caller plays past the buttons.
    if (CurrentRunner())
        return;
    TThread *runner = CreateRunner();
    if (runner->Suspended()) {
        // The signal goes out before Resume, while the runner is still suspended.
        SetRunning(true);
        runner->Resume();
    }
}

void PlayerPanel::Pause()
{
    TThread *runner = CurrentRunner();
    if (!runner)
        return;
    if (!runner->Suspended()) {
        SetRunning(false);
        runner->Suspend();
    } else {
        SetRunning(true);
        runner->Resume();
    }
}

void PlayerPanel::ReturnToIdle()
{
    ShowIdle();
    const bool wasRunning = running_;
    // Not through SetRunning, which would emit while the runner still exists. wasRunning saves the
    // signal for after DisposeRunner; a paused run sends none, as its pause already did.
    running_ = false;
    playButton_->Reset();
    pauseButton_->Reset();
    stopButton_->SetActive(false);
    // Has to follow Reset, which makes the button active again.
    pauseButton_->SetActive(false);
    DisposeRunner();
    if (wasRunning)
        emit RunningChanged(false);
}

void PlayerPanel::EndRunWithoutDisplay()
{
    displayGone_ = true;
    // Cleared silently: this path sends no RunningChanged and leaves the buttons as they are.
    running_ = false;
    DisposeRunner();
}
