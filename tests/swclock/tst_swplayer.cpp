#include "FakeLocalClock.h"
#include "SwTestHelpers.h"
#include "TestSupport.h"

#include "output/StatusLeds.h"
#include "swclock/SwClockList.h"
#include "swclock/SwPlayer.h"
#include "swclock/core/SwPlayerThread.h"
#include "widgets/PlayerButton.h"

#include <QLabel>
#include <QTest>

namespace {
void Click(TPlayerButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, 8));
}

// The panel on a window, as the switch clock window places it, with a clock
// the test moves.
struct PanelOnWindow {
    TemporarySettings settings;
    std::shared_ptr<PortLog> port = InstallRecordingPort();
    FakeLocalClock clock { LocalAt(2024, 6, 3, 10, 0, 0, 0) };
    QWidget window;
    TSwClockList *list = new TSwClockList(&window);
    TSwPlayer *player = new TSwPlayer(&window, *list);
    // What RunningChanged told, in order.
    QList<bool> changes;

    PanelOnWindow()
    {
        window.resize(530, 330);
        list->setGeometry(20, 70, 400, 180);
        list->CreateChannels(true);
        player->move(20, 260);
        player->SetClock(&clock);
        window.show();
        QObject::connect(
            player, &TSwPlayer::RunningChanged, player, [this](bool running) { changes << running; });
    }
    ~PanelOnWindow() { player->EndRun(); }

    // Lets the clock reach the given second of 10:00 and waits until the run has processed it.
    void RunTo(int second)
    {
        // A run that has just begun first catches up with the clock as it is,
        // so that its start is not mixed up with the seconds that follow.
        QTRY_VERIFY_WITH_TIMEOUT(
            player->Runner() && player->Runner()->SimTime().Time > clock.Now().Time, 10000);
        clock.Set(LocalAt(2024, 6, 3, 10, 0, second, 0));
        if (auto *runner = player->Runner())
            runner->Wake();
        QTRY_VERIFY_WITH_TIMEOUT(
            player->Runner() && player->Runner()->SimTime().Time > LocalAt(2024, 6, 3, 10, 0, second).Time,
            10000);
    }

    void VerifyIdle() const
    {
        QVERIFY(!player->Runner());
        QVERIFY(!player->Running());
        QVERIFY(player->PlayButton()->Active());
        QVERIFY(!player->PlayButton()->Down());
        QVERIFY(!player->PauseButton()->Active());
        QVERIFY(!player->PauseButton()->Down());
        QVERIFY(!player->StopButton()->Active());
        QVERIFY(!player->Leds() || !player->Leds()->isVisible());
    }
};
} // namespace

class TestSwPlayer : public QObject {
    Q_OBJECT
private slots:
    void builtIdle()
    {
        PanelOnWindow p;
        QCOMPARE(p.player->size(), QSize(63, 18));
        QCOMPARE(p.player->PlayButton()->pos(), QPoint(1, 1));
        QCOMPARE(p.player->PauseButton()->pos(), QPoint(21, 1));
        QCOMPARE(p.player->StopButton()->pos(), QPoint(41, 1));
        p.VerifyIdle();
        Click(p.player->PauseButton());
        Click(p.player->StopButton());
        p.VerifyIdle();
        QVERIFY(!p.player->Leds());
    }

    void playShowsTheLedRow()
    {
        PanelOnWindow p;
        Click(p.player->PlayButton());
        QVERIFY(p.player->Runner());
        QVERIFY(p.player->Running());
        QVERIFY(!p.player->PlayButton()->Active());
        QVERIFY(p.player->PauseButton()->Active());
        QVERIFY(p.player->StopButton()->Active());
        QCOMPARE(p.player->Leds()->parentWidget(), &p.window);
        QCOMPARE(p.player->Leds()->pos(), QPoint(299, 260));
        QVERIFY(p.player->Leds()->isVisible());
        QLabel *caption = p.player->LedCaption();
        QCOMPARE(caption->x(), 299 - caption->width() - 10);
        QCOMPARE(caption->y(), 263);
    }

    // Running() and RunningChanged follow the buttons as in the program
    // flow's panel: a paused run does not count as running.
    void runningFollowsTheButtons_data()
    {
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QList<bool>>("changes");
        QTest::newRow("play") << QStringList { "play" } << true << QList<bool> { true };
        QTest::newRow("play, pause") << QStringList { "play", "pause" } << false
                                     << QList<bool> { true, false };
        QTest::newRow("play, pause, pause")
            << QStringList { "play", "pause", "pause" } << true << QList<bool> { true, false, true };
        QTest::newRow("stop while running")
            << QStringList { "play", "stop" } << false << QList<bool> { true, false };
        QTest::newRow("stop while paused")
            << QStringList { "play", "pause", "stop" } << false << QList<bool> { true, false };
        QTest::newRow("pause and stop while idle")
            << QStringList { "pause", "stop" } << false << QList<bool> {};
    }
    void runningFollowsTheButtons()
    {
        QFETCH(QStringList, clicks);
        QFETCH(bool, running);
        QFETCH(QList<bool>, changes);
        PanelOnWindow p;
        for (const QString &click : clicks) {
            TPlayerButton *button = click == QLatin1String("play") ? p.player->PlayButton()
                : click == QLatin1String("pause")                  ? p.player->PauseButton()
                                                                   : p.player->StopButton();
            Click(button);
        }
        QCOMPARE(p.player->Running(), running);
        QCOMPARE(p.changes, changes);
    }

    // Stop keeps the relays whether the run was running or paused. The run
    // starts with one write of the state its points give (here off).
    void stopKeepsRelays_data()
    {
        QTest::addColumn<bool>("paused");
        QTest::newRow("running") << false;
        QTest::newRow("paused") << true;
    }
    void stopKeepsRelays()
    {
        QFETCH(bool, paused);
        PanelOnWindow p;
        p.list->SetChannelPoint(0, 0, Hourly(0, 1, 59, 0));
        Click(p.player->PlayButton());
        p.RunTo(1);
        QCOMPARE(p.port->Values(), Bytes({ 0x00, 0x01 }));
        if (paused) {
            Click(p.player->PauseButton());
            QVERIFY(p.player->PauseButton()->Down());
            QVERIFY(!p.player->Running());
            QVERIFY(p.player->Runner()->Suspended());
        }
        Click(p.player->StopButton());
        p.VerifyIdle();
        QCOMPARE(p.port->Values(), Bytes({ 0x00, 0x01 }));
        QCOMPARE(p.player->Leds()->Pattern(), 0x01);
    }

    void pauseAndResume()
    {
        PanelOnWindow p;
        p.list->SetChannelPoint(2, 0, Hourly(0, 3, 0, 30));
        p.list->SetChannelPoint(0, 0, Hourly(0, 5, 0, 30));
        Click(p.player->PlayButton());
        p.RunTo(1);
        Click(p.player->PauseButton());
        QVERIFY(p.player->Runner()->Suspended());
        p.clock.Set(LocalAt(2024, 6, 3, 10, 0, 8, 0));
        Click(p.player->PauseButton());
        QVERIFY(p.player->Running());
        QVERIFY(!p.player->PauseButton()->Down());
        // A short pause may not have reached a sleeping runner, which then
        // sleeps on to its deadline; the test clock jumped meanwhile.
        p.player->Runner()->Wake();
        // The seconds of the pause are worked through late, in order, and
        // their switchings reach the port in one write once caught up.
        QTRY_COMPARE_WITH_TIMEOUT(p.port->Values(), Bytes({ 0x00, 0x05 }), 10000);
    }

    // Play after a stop: the LED row shows what it showed, and the new run
    // starts in the state its points give for the seconds before it, with
    // the switchings of its first second in the same write.
    void playAfterStop()
    {
        PanelOnWindow p;
        p.list->SetChannelPoint(0, 0, Hourly(0, 1, 59, 0));
        p.list->SetChannelPoint(1, 0, Hourly(0, 3, 59, 0));
        Click(p.player->PlayButton());
        p.RunTo(1);
        Click(p.player->StopButton());
        TStatus *leds = p.player->Leds();

        Click(p.player->PlayButton());
        QCOMPARE(p.player->Leds(), leds);
        QVERIFY(leds->isVisible());
        QCOMPARE(leds->Pattern(), 0x01);
        p.RunTo(1);
        QCOMPARE(p.port->Values(), Bytes({ 0x00, 0x01, 0x01 }));
        p.RunTo(3);
        QCOMPARE(p.port->Values(), Bytes({ 0x00, 0x01, 0x01, 0x03 }));
        QCOMPARE(leds->Pattern(), 0x03);
    }
};

QTEST_MAIN(TestSwPlayer)
#include "tst_swplayer.moc"
