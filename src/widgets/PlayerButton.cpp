/*
 * Turns mouse events into clicks: a press flips down_, moves may change it, and the release
 * settles it and decides whether Message is sent. wasDown_ keeps the state from before the press,
 * which tells the later events whether a toggle is on its way down or up. TPlayerButtons builds a
 * panel's three buttons; their hints are set separately, so that they can be set again.
 */
#include "widgets/PlayerButton.h"

#include "shell/core/Language.h"
#include "widgets/Bitmaps.h"

#include <QMouseEvent>
#include <QPainter>

TPlayerButton::TPlayerButton(
    QWidget *owner, int messageId, const QImage &upPicture, const QImage &downPicture)
    : QWidget(owner)
    , messageId_(messageId)
    , upPicture_(upPicture)
    , downPicture_(downPicture)
{
    setFixedSize(upPicture_.size());
}

void TPlayerButton::Reset()
{
    wasDown_ = false;
    down_ = false;
    active_ = true;
    repaint();
}

void TPlayerButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawImage(0, 0, down_ ? downPicture_ : upPicture_);
}

void TPlayerButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (!active_)
        return;
    wasDown_ = down_;
    down_ = !down_;
    // A toggle that is down and pressed to bring it up keeps its down
    // picture until the release.
    if (down_)
        repaint();
    doubleClicked_ = false;
    tracking_ = true;
}

void TPlayerButton::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Qt sends press, release, double click, release. The first release has already done the
    // click, and this flag makes the second do nothing; the next press clears it.
    doubleClicked_ = true;
    tracking_ = false;
}

void TPlayerButton::mouseMoveEvent(QMouseEvent *event)
{
    // A toggle on its way up is left out, as following the pointer would set down_ again.
    if (doubleClicked_ || !active_ || (toggle_ && wasDown_) || !tracking_)
        return;
    const QPoint pos = event->position().toPoint();
    down_ = pos.x() > 0 && pos.x() < width() && pos.y() > 0 && pos.y() < height();
    repaint();
}

void TPlayerButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (doubleClicked_ || !active_)
        return;
    // Read before down_ is cleared: a plain button whose pointer was dragged off has down_ false
    // by now and sends nothing.
    const bool wasShownDown = down_;
    if (!toggle_) {
        down_ = false;
        wasDown_ = false;
    } else if (wasDown_) {
        down_ = false;
    }
    repaint();
    tracking_ = false;
    if (wasShownDown || toggle_) {
        // Locked before the message, so that a Reset made in answer to it is not undone.
        if (toggle_ && lockOnClick_)
            active_ = false;
        // The panel may close its window, and this button with it, in
        // answer; nothing of the button is touched after the message.
        emit Message(messageId_);
    }
}

TPlayerButtons::TPlayerButtons(QWidget *panel)
    : Play(new TPlayerButton(panel, WM_PLAYER_PLAY, LoadBitmap(Bitmap::PlayUp), LoadBitmap(Bitmap::PlayDown)))
    , Pause(new TPlayerButton(
          panel, WM_PLAYER_PAUSE, LoadBitmap(Bitmap::PauseUp), LoadBitmap(Bitmap::PauseDown)))
    , Stop(new TPlayerButton(panel, WM_PLAYER_STOP, LoadBitmap(Bitmap::StopUp), LoadBitmap(Bitmap::StopDown)))
{
    Play->SetToggle(true);
    Play->SetLockOnClick(true);
    Pause->SetToggle(true);
    Play->move(Left, Top);
    // With pictures 20 pixels wide the buttons start at x 1, 21 and 41.
    Pause->move(Play->x() + Play->width(), Top);
    Stop->move(Pause->x() + Pause->width(), Top);
}

void SetPlayerButtonHints(TPlayerButton *play, TPlayerButton *pause, TPlayerButton *stop)
{
    // The three texts must stay consecutive: 132 play, 133 pause, 134 stop.
    constexpr int PlayHintText = 132;
    play->setStatusTip(GetLangText(PlayHintText));
    pause->setStatusTip(GetLangText(PlayHintText + 1));
    stop->setStatusTip(GetLangText(PlayHintText + 2));
}
