#include "swclock/SwPlayer.h"

#include "output/StatusLeds.h"
#include "shell/core/Language.h"
#include "swclock/SwClockList.h"
#include "swclock/core/SwPlayerThread.h"
#include "widgets/PlayerButton.h"

#include <QLabel>

namespace {
constexpr int LedCaptionText = 154;
} // namespace

TSwPlayer::TSwPlayer(QWidget *owner, TSwClockList &clockList)
    : QFrame(owner)
    , clockList_(clockList)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    const TPlayerButtons buttons(this);
    playButton_ = buttons.Play;
    pauseButton_ = buttons.Pause;
    stopButton_ = buttons.Stop;
    pauseButton_->SetActive(false);
    stopButton_->SetActive(false);
    UpdateTexts();
    for (TPlayerButton *button : { playButton_, pauseButton_, stopButton_ })
        connect(button, &TPlayerButton::Message, this, &TSwPlayer::HandleMessage);
    setFixedSize(stopButton_->x() + stopButton_->width() + PanelMargin, stopButton_->height() + PanelMargin);
}

// A run reads the list and the LED row; it must not outlive them.
TSwPlayer::~TSwPlayer()
{
    DisposeRunner();
}

void TSwPlayer::UpdateTexts()
{
    SetPlayerButtonHints(playButton_, pauseButton_, stopButton_);
}

void TSwPlayer::UpdateDisplayTexts()
{
    if (ledCaption_) {
        ledCaption_->setText(GetLangText(LedCaptionText));
        ledCaption_->adjustSize();
    }
}

void TSwPlayer::HandleMessage(int messageId)
{
    switch (messageId) {
    case WM_PLAYER_PLAY:
        Play();
        break;
    case WM_PLAYER_PAUSE:
        Pause();
        break;
    case WM_PLAYER_STOP:
        EndRun();
        break;
    default:
        break;
    }
}

void TSwPlayer::Play()
{
    pauseButton_->SetActive(true);
    stopButton_->SetActive(true);
    if (!leds_) {
        QWidget *window = parentWidget();
        leds_ = new TStatus(window);
        leds_->move(LedsLeft, y());
        ledCaption_ = new QLabel(window);
        UpdateDisplayTexts();
        ledCaption_->move(leds_->x() - ledCaption_->width() - LedCaptionGap, y() + LedCaptionTopOffset);
    }
    leds_->show();
    ledCaption_->show();

    runner_ = clock_ ? std::make_unique<TSwPlayerThread>(clockList_.Table(), *clock_)
                     : std::make_unique<TSwPlayerThread>(clockList_.Table());
    runner_->SetObserver(this);
    if (runner_->Suspended()) {
        running_ = true;
        runner_->Resume();
    }
}

void TSwPlayer::Pause()
{
    if (!runner_)
        return;
    if (!runner_->Suspended()) {
        running_ = false;
        runner_->Suspend();
    } else {
        running_ = true;
        runner_->Resume();
    }
}

void TSwPlayer::PatternOutput(std::int32_t step, std::uint8_t pattern)
{
    leds_->ShowState(step, pattern);
}

void TSwPlayer::EndRun()
{
    if (leds_) {
        leds_->hide();
        ledCaption_->hide();
    }
    running_ = false;
    playButton_->Reset();
    pauseButton_->Reset();
    stopButton_->SetActive(false);
    pauseButton_->SetActive(false);
    DisposeRunner();
}

void TSwPlayer::DisposeRunner()
{
    if (!runner_)
        return;
    runner_->Terminate();
    // A paused runner never finishes by itself; destroying it discards it.
    if (!runner_->Suspended())
        runner_->WaitFor();
    runner_.reset();
}
