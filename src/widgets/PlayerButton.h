#pragma once

#include <QImage>
#include <QWidget>

// Messages the player buttons send to their panel.
constexpr int WM_PLAYER_PLAY = 0x4C9;
constexpr int WM_PLAYER_PAUSE = 0x4CA;
constexpr int WM_PLAYER_STOP = 0x4CB;

// The picture button of the player panels. Three kinds come from two flags:
// a plain button sends its message when released over itself; a Toggle goes
// down at one click and up at the next, sending at each; a Toggle with
// LockOnClick also turns inactive once it has sent, until Reset.
// A double click acts as one click.
class TPlayerButton : public QWidget {
    Q_OBJECT
public:
    TPlayerButton(QWidget *owner, int messageId, const QImage &upPicture, const QImage &downPicture);

    void Reset();

    int MessageId() const { return messageId_; }
    bool Down() const { return down_; }
    bool Active() const { return active_; }
    void SetActive(bool active) { active_ = active; }
    bool Toggle() const { return toggle_; }
    void SetToggle(bool toggle) { toggle_ = toggle; }
    bool LockOnClick() const { return lockOnClick_; }
    void SetLockOnClick(bool lock) { lockOnClick_ = lock; }

signals:
    // Emitted synchronously: the panel has handled the message on return.
    void Message(int messageId);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    int messageId_;
    QImage upPicture_;
    QImage downPicture_;
    bool down_ = false;
    bool wasDown_ = false;
    bool doubleClicked_ = false;
    bool tracking_ = false;
    bool active_ = true;
    bool toggle_ = false;
    bool lockOnClick_ = false;
};

// The play, pause and stop buttons of a player panel, side by side from the
// panel's top-left corner (1, 1): play a toggle that locks on click, pause a
// toggle, stop a plain button. All three send to the panel through Message.
struct TPlayerButtons {
    static constexpr int Left = 1;
    static constexpr int Top = 1;

    explicit TPlayerButtons(QWidget *panel);

    TPlayerButton *Play;
    TPlayerButton *Pause;
    TPlayerButton *Stop;
};

// Both panels give their buttons the same hints from the text catalogue.
void SetPlayerButtonHints(TPlayerButton *play, TPlayerButton *pause, TPlayerButton *stop);
