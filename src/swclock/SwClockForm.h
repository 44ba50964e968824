#pragma once

#include "swclock/core/SwClockFile.h"

#include <QDialog>
#include <QPoint>
#include <QSize>
#include <QString>
#include <array>
#include <memory>

struct ClockExtras;
class QLabel;
class QPushButton;
class QStatusBar;
class TSwClockList;
class TSwPlayer;

// The switch clock window: the eight channels' switch points, buttons to
// insert, delete and page through them, and the player. It loads "Switch.tim"
// when it opens and offers to save it when it closes.
class TSwitchClockForm : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize OuterSize { 530, 330 };
    static constexpr int StatusBarHeight = 20;
    static constexpr QPoint ListPos { 20, 70 };
    static constexpr QSize ListSize { 400, 180 };
    static constexpr QSize ButtonSize { 75, 25 };
    static constexpr QPoint InfoButPos { 440, 10 };
    static constexpr QPoint InsertButPos { 430, 70 };
    static constexpr QPoint DeleteButPos { 430, 120 };
    static constexpr QPoint PrevButPos { 430, 175 };
    static constexpr QPoint NextButPos { 430, 225 };
    static constexpr QPoint PlayerPos { 20, 260 };

    struct Heading {
        QPoint Pos;
        int TextId;
    };
    static constexpr std::array<Heading, 12> Headings { { { { 140, 35 }, 211 }, { { 108, 55 }, 216 },
        { { 143, 55 }, 217 }, { { 172, 55 }, 218 }, { { 202, 55 }, 219 }, { { 233, 55 }, 220 },
        { { 305, 35 }, 212 }, { { 275, 55 }, 216 }, { { 308, 55 }, 217 }, { { 338, 55 }, 218 },
        { { 368, 55 }, 219 }, { { 398, 55 }, 220 } } };

    static inline const QString FileName = DefaultScheduleFile();

    // The window over "Switch.tim" in the working directory, or null when the
    // file could be opened but not read; the reason has then been shown.
    static std::unique_ptr<TSwitchClockForm> Create(QWidget *owner);
    ~TSwitchClockForm() override;

    // Every attempt to close comes here: stops a run, asks whether to save.
    void reject() override;

    TSwClockList *List() const { return list_; }
    TSwPlayer *Player() const { return player_; }
    QStatusBar *StatusBar() const { return statusBar_; }
    QPushButton *InfoBut() const { return infoBut_; }
    QPushButton *InsertBut() const { return insertBut_; }
    QPushButton *DeleteBut() const { return deleteBut_; }
    QPushButton *PrevBut() const { return prevBut_; }
    QPushButton *NextBut() const { return nextBut_; }
    QLabel *HeadingLabel(int i) const { return headings_[i]; }

    // The text of the information box.
    static QString InfoText();
    // The window's title: its caption, and after it which extras the clock
    // applies (sun, holidays, random), or that their file could not be read.
    static QString ExtrasCaption(const ClockExtras *extras, const QString &error);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    explicit TSwitchClockForm(QWidget *owner);
    bool CloseQuery();
    void HandleMessage(int messageId);
    void ShowInfo();
    void FocusListIfEnabled();
    void ShowExtras(const ClockExtras *extras, const QString &error);

    QString loadError_;
    QStatusBar *statusBar_ = nullptr;
    TSwClockList *list_ = nullptr;
    QPushButton *infoBut_ = nullptr;
    QPushButton *insertBut_ = nullptr;
    QPushButton *deleteBut_ = nullptr;
    QPushButton *prevBut_ = nullptr;
    QPushButton *nextBut_ = nullptr;
    TSwPlayer *player_ = nullptr;
    std::array<QLabel *, 12> headings_ {};
};
