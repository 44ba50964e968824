/*
 * Drives the player panel with simulated mouse clicks and checks what it shows, what it writes to
 * the recording port and which running changes it signals. Stand builds a window with a step list
 * and a panel; a test fills the list, clicks, then compares StateOf with one of three expected
 * strings and the port log with the expected patterns. Runs advance through the event loop, so
 * results that need a tick are awaited with QTRY_COMPARE_WITH_TIMEOUT. The port log is installed
 * before each test, ahead of any click on play.
 */
#include "TestSupport.h"

#include "core/Settings.h"
#include "output/StatusLeds.h"
#include "progflow/MyList.h"
#include "progflow/Player.h"
#include "progflow/core/PlayerThread.h"
#include "widgets/PlayerButton.h"

#include <QCheckBox>
#include <QLabel>
#include <QTest>
#include <memory>

namespace {

constexpr QPoint Inside { 10, 8 };

// The panel in a window, as the program flow window holds it, and idle as
// that window's first New leaves it.
struct Stand {
    Stand()
    {
        window.resize(455, 400);
        list = new TMyList(&window);
        list->move(10, 50);
        player = new TPlayer(&window, list);
        player->move(10, 310);
        window.show();
        // Has to come before the connect below, so that a change signalled by this call would not
        // end up in the changes a test compares.
        player->EndRun(true);
        QObject::connect(
            player, &TPlayer::RunningChanged, player, [this](bool running) { changes << running; });
    }
    void Steps(const QList<QPair<int, int>> &steps)
    {
        for (const auto &[pattern, seconds] : steps)
            list->AddStep(ProgramStep {
                // The casts are required: braces reject narrowing from int. Seconds must fit 16
                // bits, so 65535 is the longest step; the 3600 used here is an hour, far beyond
                // any timeout.
                static_cast<std::uint8_t>(pattern), 0, 0, 0, static_cast<std::uint16_t>(seconds), 0 });
    }
    void Click(TPlayerButton *button) { QTest::mouseClick(button, Qt::LeftButton, {}, Inside); }

    QWidget window;
    TMyList *list;
    TPlayer *player;
    // What RunningChanged told, in order.
    QList<bool> changes;
};

// Condenses the panel into one string, so a failed comparison shows all of its parts at once. For
// a button, down or up is followed by + if it is active and - if not. A display that was never
// created and one that is hidden both read "display -".
QString StateOf(const TPlayer &p)
{
    // Only the step caption is tested for null; the number label, LED caption and LEDs are then
    // used unchecked, so they have to exist whenever it does.
    const bool display = p.StepCaption() && p.StepCaption()->isVisible() && p.StepNumberLabel()->isVisible()
        && p.LedCaption()->isVisible() && p.Leds()->isVisible();
    const auto face = [](const TPlayerButton *b) {
        return QString::fromLatin1(b->Down() ? "down" : "up") + (b->Active() ? "+" : "-");
    };
    const QString runner = !p.Runner() ? "none" : p.Runner()->Suspended() ? "suspended" : "running";
    return QStringLiteral("%1 play %2 pause %3 stop %4 repeat %5 display %6 running %7")
        .arg(runner, face(p.PlayButton()), face(p.PauseButton()), p.StopButton()->Active() ? "+" : "-",
            p.RepeatBox()->isEnabled() ? "+" : "-", display ? "+" : "-", p.Running() ? "+" : "-");
}

const QString Idle = "none play up+ pause up- stop - repeat + display - running -";
const QString Running = "running play down- pause up+ stop + repeat - display + running +";
// A paused run keeps its runner and its display and leaves play down, but Running() is false, as
// it is when idle.
const QString Paused = "suspended play down- pause down+ stop + repeat - display + running -";

} // namespace

class tst_Player : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before every test function and every data row, so each row is compared
    // with the log installed for it.
    void init() { log_ = InstallRecordingPort(); }

    void stateTable_data();
    void stateTable();
    void naturalEndReturnsToIdle();
    void emptyProgramEndsAtOnce_data();
    void emptyProgramEndsAtOnce();
    void playAfterStopReusesTheDisplay();
    void playReleasedOutsideStillStarts();
    void repeatBoxOnlyWhileIdle();
    void stopAThousandBusyRuns();
    void closingWhilePausedSwitchesOff();
    void eachPlayReadsThePortSetting();

private:
    TemporarySettings settings_;
    std::shared_ptr<PortLog> log_;
};

void tst_Player::stateTable_data()
{
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QList<int>>("writes");
    QTest::addColumn<QList<bool>>("changes");
    QTest::newRow("play") << QStringList { "play" } << Running << QList<int> { 0x21 } << QList<bool> { true };
    // Pausing writes nothing: the pattern 0x21 stays on the port, and only the running change is
    // told.
    QTest::newRow("play, pause") << QStringList { "play", "pause" } << Paused << QList<int> { 0x21 }
                                 << QList<bool> { true, false };
    QTest::newRow("play, pause, pause") << QStringList { "play", "pause", "pause" } << Running
                                        << QList<int> { 0x21 } << QList<bool> { true, false, true };
    QTest::newRow("play twice") << QStringList { "play", "play" } << Running << QList<int> { 0x21 }
                                << QList<bool> { true };
    QTest::newRow("stop while running")
        << QStringList { "play", "stop" } << Idle << QList<int> { 0x21, 0 } << QList<bool> { true, false };
    // Pause has already told false, so the stop adds the closing 0 to the writes but no second
    // false to the changes.
    QTest::newRow("stop while paused") << QStringList { "play", "pause", "stop" } << Idle
                                       << QList<int> { 0x21, 0 } << QList<bool> { true, false };
    QTest::newRow("pause while idle") << QStringList { "pause" } << Idle << QList<int> {} << QList<bool> {};
    QTest::newRow("stop while idle") << QStringList { "stop" } << Idle << QList<int> {} << QList<bool> {};
}

void tst_Player::stateTable()
{
    QFETCH(QStringList, clicks);
    QFETCH(QString, state);
    QFETCH(QList<int>, writes);
    QFETCH(QList<bool>, changes);
    Stand stand;
    // The second pattern must never appear in the writes; a 0x42 there would mean the run moved on
    // too early.
    stand.Steps({ { 0x21, 3600 }, { 0x42, 3600 } });
    for (const QString &click : clicks) {
        if (click == QLatin1String("play")) {
            stand.Click(stand.player->PlayButton());
            // Waits until step 1 is on display, so that a following pause or stop meets a run that
            // has made its first output. Without the wait a stop could come first and 0x21 be
            // missing from the writes. On a second play click the label already reads 1 and the
            // wait ends at once.
            QTRY_COMPARE_WITH_TIMEOUT(stand.player->StepNumberLabel()->text(), QStringLiteral("1"), 10000);
        } else if (click == QLatin1String("pause")) {
            stand.Click(stand.player->PauseButton());
        } else {
            stand.Click(stand.player->StopButton());
        }
    }
    QCOMPARE(StateOf(*stand.player), state);
    const auto values = log_->Values();
    QCOMPARE(QList<int>(values.begin(), values.end()), writes);
    QCOMPARE(stand.changes, changes);
}

void tst_Player::naturalEndReturnsToIdle()
{
    Stand stand;
    stand.Steps({ { 1, 0 }, { 2, 0 }, { 4, 0 } });
    stand.Click(stand.player->PlayButton());
    // Idle cannot match too early, because the click itself creates the runner and StateOf then no
    // longer starts with "none".
    QTRY_COMPARE_WITH_TIMEOUT(StateOf(*stand.player), Idle, 10000);
    const auto values = log_->Values();
    QCOMPARE(QList<int>(values.begin(), values.end()), (QList<int> { 1, 2, 4, 0 }));
    QCOMPARE(stand.changes, (QList<bool> { true, false }));
}

void tst_Player::emptyProgramEndsAtOnce_data()
{
    QTest::addColumn<bool>("repeat");
    QTest::newRow("once") << false;
    QTest::newRow("repeat") << true;
}

void tst_Player::emptyProgramEndsAtOnce()
{
    QFETCH(bool, repeat);
    Stand stand;
    stand.list->SetRepeatProgram(repeat);
    stand.Click(stand.player->PlayButton());
    QTRY_COMPARE_WITH_TIMEOUT(StateOf(*stand.player), Idle, 10000);
    // No step is output, yet the end of the run still writes its single 0, and repeat does not
    // keep an empty program going.
    QCOMPARE(log_->Values(), std::vector<std::uint8_t> { 0 });
}

void tst_Player::playAfterStopReusesTheDisplay()
{
    Stand stand;
    stand.Steps({ { 3, 3600 } });
    stand.Click(stand.player->PlayButton());
    QTRY_COMPARE_WITH_TIMEOUT(stand.player->StepNumberLabel()->text(), QStringLiteral("1"), 10000);
    QLabel *label = stand.player->StepNumberLabel();
    TStatus *leds = stand.player->Leds();
    QCOMPARE(leds->Pattern(), 3);
    QCOMPARE(label->parentWidget(), &stand.window);
    // Both positions are in window coordinates, since the display belongs to the window and not to
    // the panel. With the panel at (10, 310), the LEDs sit 300 to the right and 25 below its
    // corner, the caption 28 below it.
    QCOMPARE(leds->pos(), QPoint(310, 335));
    QCOMPARE(stand.player->StepCaption()->pos(), QPoint(10, 338));
    stand.Click(stand.player->StopButton());
    QVERIFY(!label->isVisible());

    // Overwrites the 1 left by the first run; otherwise the wait below would pass on the old text
    // without the second run showing anything.
    label->setText(QStringLiteral("x"));
    stand.Click(stand.player->PlayButton());
    QCOMPARE(stand.player->StepNumberLabel(), label);
    QCOMPARE(stand.player->Leds(), leds);
    QVERIFY(label->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("1"), 10000);
    QCOMPARE(StateOf(*stand.player), Running);
}

void tst_Player::playReleasedOutsideStillStarts()
{
    Stand stand;
    stand.Steps({ { 3, 3600 } });
    TPlayerButton *play = stand.player->PlayButton();
    QTest::mousePress(play, Qt::LeftButton, {}, Inside);
    QTest::mouseMove(play, QPoint(40, 40));
    QTest::mouseRelease(play, Qt::LeftButton, {}, QPoint(40, 40));
    QVERIFY(stand.player->Runner());
    // This start leaves play up, unlike a normal click, so the state differs from the Running
    // string and is checked piece by piece.
    QVERIFY(!play->Down());
    QVERIFY(!play->Active());
    stand.Click(stand.player->StopButton());
    QCOMPARE(StateOf(*stand.player), Idle);
}

void tst_Player::repeatBoxOnlyWhileIdle()
{
    Stand stand;
    stand.Steps({ { 3, 3600 } });
    QCheckBox *box = stand.player->RepeatBox();
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, 8));
    QVERIFY(stand.list->RepeatProgram());
    stand.Click(stand.player->PlayButton());
    QVERIFY(!box->isEnabled());
    // The box is disabled during a run, so this click must leave repeat on, as the next check
    // confirms.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, 8));
    QVERIFY(stand.list->RepeatProgram());
    stand.Click(stand.player->PauseButton());
    QVERIFY(!box->isEnabled());
    stand.Click(stand.player->StopButton());
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, 8));
    QVERIFY(!stand.list->RepeatProgram());
}

// Closing the window destroys the panel; a paused run ends like a stopped one.
void tst_Player::closingWhilePausedSwitchesOff()
{
    auto stand = std::make_unique<Stand>();
    stand->Steps({ { 0x21, 3600 }, { 0x42, 3600 } });
    stand->Click(stand->player->PlayButton());
    QTRY_COMPARE_WITH_TIMEOUT(stand->player->StepNumberLabel()->text(), QStringLiteral("1"), 10000);
    stand->Click(stand->player->PauseButton());
    QVERIFY(stand->player->Runner()->Suspended());
    // Destroys the window and its children now, while log_ still holds the record, so the closing
    // 0 can be checked afterwards.
    stand.reset();
    const auto values = log_->Values();
    QCOMPARE(QList<int>(values.begin(), values.end()), (QList<int> { 0x21, 0 }));
}

// Zero-length steps played over and over keep the runner asking for ticks
// all the time, so every stop meets it waiting for one.
void tst_Player::stopAThousandBusyRuns()
{
    Stand stand;
    stand.Steps({ { 1, 0 }, { 2, 0 } });
    stand.list->SetRepeatProgram(true);
    for (int i = 0; i < 1000; ++i) {
        // Emptied each round, so the last value checked below comes from this round's stop and not
        // from an earlier one.
        log_->Clear();
        stand.Click(stand.player->PlayButton());
        QVERIFY(stand.player->Runner());
        stand.Click(stand.player->StopButton());
        // Checked without waiting: the runner must be gone by the time the stop click returns.
        QVERIFY(!stand.player->Runner());
        QCOMPARE(log_->Values().back(), std::uint8_t(0));
    }
    QCOMPARE(StateOf(*stand.player), Idle);
}

void tst_Player::eachPlayReadsThePortSetting()
{
    Stand stand;
    stand.Steps({ { 7, 0 } });
    stand.Click(stand.player->PlayButton());
    QTRY_COMPARE_WITH_TIMEOUT(StateOf(*stand.player), Idle, 10000);
    // Changed between two plays of the same panel, so the second run can only reach 0x278 if the
    // setting is read anew at play.
    OpenSettingsStore()->setValue(QStringLiteral("Options/LPT_Port"), 1);
    stand.Click(stand.player->PlayButton());
    QTRY_COMPARE_WITH_TIMEOUT(StateOf(*stand.player), Idle, 10000);
    // settings_ lives as long as the test object, so a value left here would carry over into later
    // tests.
    OpenSettingsStore()->remove(QStringLiteral("Options/LPT_Port"));
    // Each run contributes two writes, its pattern 7 and the closing 0, and both go to the port
    // that run started with.
    QCOMPARE(log_->Writes(),
        (std::vector<PortLog::Write> { { 0x378, 7 }, { 0x378, 0 }, { 0x278, 7 }, { 0x278, 0 } }));
}

QTEST_MAIN(tst_Player)
#include "tst_player.moc"
