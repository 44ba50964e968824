/*
 * Plays the list's switch points in a player thread and shows the resulting patterns on a row of
 * LEDs. CreateRunner reads the extras, builds a schedule over the list's table and makes this
 * panel the thread's observer. PatternOutput then passes patterns on to the LEDs, which
 * ShowRunDisplay has to create first. DisposeRunner ends and frees the thread, also when the panel
 * is destroyed.
 */
#include "swclock/SwPlayer.h"

#include "output/StatusLeds.h"
#include "shell/core/Language.h"
#include "swclock/SwClockList.h"
#include "swclock/core/ExtrasFile.h"
#include "swclock/core/Schedule.h"
#include "swclock/core/SwPlayerThread.h"
#include "widgets/PlayerButton.h"

#include <QLabel>

namespace {
constexpr int LedCaptionText = 154;
} // namespace

TSwPlayer::TSwPlayer(QWidget *owner, TSwClockList &clockList)
    : PlayerPanel(owner)
    , clockList_(clockList)
{
    setFixedSize(
        StopButton()->x() + StopButton()->width() + PanelMargin, StopButton()->height() + PanelMargin);
}

// A run reads the list and the LED row; it must not outlive them.
TSwPlayer::~TSwPlayer()
{
    DisposeRunner();
}

void TSwPlayer::UpdateDisplayTexts()
{
    if (ledCaption_) {
        ledCaption_->setText(GetLangText(LedCaptionText));
        ledCaption_->adjustSize();
    }
}

void TSwPlayer::ShowRunDisplay()
{
    if (!leds_) {
        QWidget *window = parentWidget();
        leds_ = new TStatus(window);
        leds_->move(LedsLeft, y());
        ledCaption_ = new QLabel(window);
        // The text must be set before the move: the caption's fitted width decides where it
        // starts, so that it ends LedCaptionGap left of the LEDs.
        UpdateDisplayTexts();
        ledCaption_->move(leds_->x() - ledCaption_->width() - LedCaptionGap, y() + LedCaptionTopOffset);
    }
    leds_->show();
    ledCaption_->show();
}

void TSwPlayer::ShowIdle()
{
    if (leds_) {
        leds_->hide();
        ledCaption_->hide();
    }
}

void TSwPlayer::SetExtrasFile(const QString &fileName, ExtrasShown shown)
{
    extrasFile_ = fileName;
    extrasShown_ = std::move(shown);
}

void TSwPlayer::ReadExtras()
{
    // Cleared first, so a file that is no longer readable leaves no extras from the previous run.
    extras_ = {};
    if (extrasFile_.isEmpty())
        return;
    QString error;
    const auto read = ReadClockExtrasFile(extrasFile_, &error);
    if (read)
        extras_ = *read;
    // A null pointer tells the receiver that reading failed; the run goes on with empty extras.
    if (extrasShown_)
        extrasShown_(read ? &extras_ : nullptr, error);
}

TThread *TSwPlayer::CreateRunner()
{
    ReadExtras();
    // The table is the list's own, edited during the run; the schedule reads it live.
    schedule_ = std::make_unique<Schedule>(clockList_.Table(), extras_);
    runner_ = clock_ ? std::make_unique<TSwPlayerThread>(*schedule_, *clock_)
                     : std::make_unique<TSwPlayerThread>(*schedule_);
    runner_->SetObserver(this);
    return runner_.get();
}

TThread *TSwPlayer::CurrentRunner() const
{
    return runner_.get();
}

void TSwPlayer::PatternOutput(std::int32_t step, std::uint8_t pattern)
{
    if (DisplayGone())
        return;
    leds_->ShowState(step, pattern);
}

void TSwPlayer::EndRun()
{
    ReturnToIdle();
}

void TSwPlayer::DisposeRunner()
{
    if (!runner_)
        return;
    // Terminate comes before the wait, which would otherwise last until the run ended by itself.
    runner_->Terminate();
    // A paused runner never finishes by itself; destroying it discards it.
    if (!runner_->Suspended())
        runner_->WaitFor();
    runner_.reset();
}
