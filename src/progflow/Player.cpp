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
    : PlayerPanel(owner)
    , stepList_(stepList)
{
    setFixedSize(StopButton()->x() + StopButton()->width() + WidthAfterButtons, StopButton()->height() + 2);

    repeatBox_ = new QCheckBox(this);
    repeatBox_->setGeometry(RepeatLeft, RepeatTop, RepeatWidth, RepeatHeight);
    repeatBox_->setChecked(stepList_->RepeatProgram());
    connect(repeatBox_, &QCheckBox::clicked, this, [this] { RepeatBoxClick(); });
    UpdateTexts();
}

TPlayer::~TPlayer()
{
    DisposeRunner();
}

void TPlayer::UpdateTexts()
{
    PlayerPanel::UpdateTexts();
    repeatBox_->setText(GetLangText(RepeatCaptionText));
    repeatBox_->setStatusTip(GetLangText(RepeatHintText));
}

void TPlayer::UpdateDisplayTexts()
{
    if (!stepCaption_)
        return;
    stepCaption_->setText(GetLangText(StepCaptionText));
    stepCaption_->adjustSize();
    ledCaption_->setText(GetLangText(LedCaptionText));
    ledCaption_->adjustSize();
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

void TPlayer::ShowRunDisplay()
{
    if (!stepCaption_)
        CreateDisplayLine();
    for (QWidget *w : std::initializer_list<QWidget *> { stepCaption_, stepNumberLabel_, ledCaption_, leds_ })
        w->show();
}

void TPlayer::ShowIdle()
{
    repeatBox_->setEnabled(true);
    if (stepCaption_) {
        for (QWidget *w :
            std::initializer_list<QWidget *> { stepCaption_, stepNumberLabel_, ledCaption_, leds_ })
            w->hide();
    }
}

TThread *TPlayer::CreateRunner()
{
    repeatBox_->setEnabled(false);
    runner_ = clock_ ? new TPlayerThread(*stepList_, this, *clock_) : new TPlayerThread(*stepList_, this);
    runner_->OnTerminate = [this] { RunnerEnded(); };
    // A run that ends by itself frees its runner once the panel is told.
    runner_->SetFreeOnTerminate(true);
    stopped_ = false;
    return runner_;
}

TThread *TPlayer::CurrentRunner() const
{
    return runner_;
}

// terminate only mattered to who frees the runner; a runner the panel ends
// is always asked to end and freed here, so the flag changes nothing.
void TPlayer::EndRun([[maybe_unused]] bool terminate)
{
    ReturnToIdle();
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
    // repeat on that is an empty or emptied program. The runner frees itself
    // once this returns.
    if (stopped_)
        return;
    stopped_ = true;
    ReturnToIdle();
}

void TPlayer::PatternOutput(std::int32_t step, std::uint8_t pattern)
{
    if (DisplayGone())
        return;
    stepNumberLabel_->setText(QString::number(step));
    leds_->ShowState(step, pattern);
}

void TPlayer::RepeatBoxClick()
{
    stepList_->SetRepeatProgram(repeatBox_->isChecked());
}
