#include "progflow/Player.h"

#include "output/StatusLeds.h"
#include "progflow/MyList.h"
#include "progflow/core/PlayerThread.h"
#include "shell/core/Language.h"
#include "widgets/PlayerButton.h"

#include <QCheckBox>
#include <QLabel>

namespace {
constexpr int StepCaptionText = 153;
constexpr int LedCaptionText = 154;
constexpr int RepeatCaptionText = 164;
constexpr int RepeatHintText = 165;
} // namespace

TPlayer::TPlayer(QWidget *owner, TMyList *stepList)
    : QFrame(owner)
    , stepList_(stepList)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    const TPlayerButtons buttons(this);
    playButton_ = buttons.Play;
    pauseButton_ = buttons.Pause;
    stopButton_ = buttons.Stop;
    setFixedSize(stopButton_->x() + stopButton_->width() + WidthAfterButtons, stopButton_->height() + 2);

    repeatBox_ = new QCheckBox(this);
    repeatBox_->setGeometry(RepeatLeft, RepeatTop, RepeatWidth, RepeatHeight);
    repeatBox_->setChecked(stepList_->RepeatProgram());
    connect(repeatBox_, &QCheckBox::clicked, this, [this] { RepeatBoxClick(); });

    for (TPlayerButton *button : { playButton_, pauseButton_, stopButton_ })
        connect(button, &TPlayerButton::Message, this, [this](int id) { PlayerMessage(id); });
    UpdateTexts();
}

TPlayer::~TPlayer()
{
    DisposeRunner();
}

void TPlayer::UpdateTexts()
{
    SetPlayerButtonHints(playButton_, pauseButton_, stopButton_);
    repeatBox_->setText(GetLangText(RepeatCaptionText));
    repeatBox_->setStatusTip(GetLangText(RepeatHintText));
}

void TPlayer::UpdateDisplayTexts()
{
    stepCaption_->setText(GetLangText(StepCaptionText));
    stepCaption_->adjustSize();
    ledCaption_->setText(GetLangText(LedCaptionText));
    ledCaption_->adjustSize();
}

void TPlayer::SetRunning(bool running)
{
    if (running_ == running)
        return;
    running_ = running;
    emit RunningChanged(running);
}

void TPlayer::PlayerMessage(int messageId)
{
    switch (messageId) {
    case WM_PLAYER_PLAY:
        Play();
        break;
    case WM_PLAYER_PAUSE:
        Pause();
        break;
    case WM_PLAYER_STOP:
        Stop();
        break;
    default:
        break;
    }
}

void TPlayer::CreateDisplayLine()
{
    QWidget *window = parentWidget();
    stepCaption_ = new QLabel(window);
    stepNumberLabel_ = new QLabel(window);
    // Set at every step: spare it the look for rich text each time.
    stepNumberLabel_->setTextFormat(Qt::PlainText);
    ledCaption_ = new QLabel(window);
    leds_ = new TStatus(window);
    stepCaption_->move(StepCaptionLeft, y() + CaptionTopOffset);
    leds_->move(LedsLeft, y() + LedsTopOffset);
    UpdateDisplayTexts();
    stepNumberLabel_->move(stepCaption_->x() + stepCaption_->width() + StepNumberGap, y() + CaptionTopOffset);
    ledCaption_->move(leds_->x() - ledCaption_->width() - LedCaptionGap, y() + CaptionTopOffset);
}

void TPlayer::Play()
{
    pauseButton_->SetActive(true);
    stopButton_->SetActive(true);
    if (!stepCaption_)
        CreateDisplayLine();
    for (QWidget *w : std::initializer_list<QWidget *> { stepCaption_, stepNumberLabel_, ledCaption_, leds_ })
        w->show();
    if (runner_)
        return;
    repeatBox_->setEnabled(false);
    runner_ = clock_ ? new TPlayerThread(*stepList_, this, *clock_) : new TPlayerThread(*stepList_, this);
    runner_->OnTerminate = [this] { RunnerEnded(); };
    // A run that ends by itself frees its runner once the panel is told.
    runner_->SetFreeOnTerminate(true);
    stopped_ = false;
    if (runner_->Suspended()) {
        SetRunning(true);
        runner_->Resume();
    }
}

void TPlayer::Pause()
{
    if (!runner_)
        return;
    if (!runner_->Suspended()) {
        SetRunning(false);
        runner_->Suspend();
    } else {
        SetRunning(true);
        runner_->Resume();
    }
}

void TPlayer::Stop()
{
    EndRun(true);
    pauseButton_->SetActive(false);
}

// terminate only mattered to who frees the runner; a runner the panel ends
// is always asked to end and freed here, so the flag changes nothing.
void TPlayer::EndRun([[maybe_unused]] bool terminate)
{
    repeatBox_->setEnabled(true);
    if (stepCaption_) {
        for (QWidget *w :
            std::initializer_list<QWidget *> { stepCaption_, stepNumberLabel_, ledCaption_, leds_ })
            w->hide();
    }
    running_ = false;
    playButton_->Reset();
    pauseButton_->Reset();
    stopButton_->SetActive(false);
    pauseButton_->SetActive(false);

    DisposeRunner();
    // Told once the runner is gone, so that listeners see the panel idle.
    emit RunningChanged(false);
}

void TPlayer::DisposeRunner()
{
    // Kept in a local: RunnerEnded may run inside the wait below and come
    // back to EndRun.
    TPlayerThread *runner = runner_;
    if (runner && !stopped_) {
        stopped_ = true;
        if (runner->Suspended()) {
            // A paused run is discarded: it writes nothing more, and the
            // relays keep the step that was playing.
            delete runner;
        } else {
            runner->SetFreeOnTerminate(false);
            runner->Terminate();
            runner->WaitFor();
            delete runner;
        }
    }
    runner_ = nullptr;
    stopped_ = true;
}

void TPlayer::RunnerEnded()
{
    // Only a run that ended by itself gets here with stopped_ clear; with
    // repeat on that is an empty or emptied program.
    if (stopped_)
        return;
    pauseButton_->SetActive(false);
    stopped_ = true;
    EndRun(false);
}

void TPlayer::PatternOutput(std::int32_t step, std::uint8_t pattern)
{
    stepNumberLabel_->setText(QString::number(step));
    leds_->ShowState(step, pattern);
}

void TPlayer::RepeatBoxClick()
{
    stepList_->SetRepeatProgram(repeatBox_->isChecked());
}
