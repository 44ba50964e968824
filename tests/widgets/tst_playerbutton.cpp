/*
 * Plays scripted left-button gestures on a player button in plain, toggle and lock modes, then
 * checks its pressed state after each event, the messages it sent and whether it is still active.
 * Each case builds a Probe, which sets up one button and logs its messages. The table-driven test
 * sends events straight to the widget, while another sends a double click through a shown window
 * so that Qt's own event sequence is covered. The remaining cases cover other mouse buttons and
 * use after a reset.
 */
#include "widgets/Bitmaps.h"
#include "widgets/PlayerButton.h"

#include <QTest>
#include <QWindow>

namespace {

enum class Kind { Plain, Toggle, Lock };

constexpr QPoint Inside { 10, 8 };
constexpr QPoint Outside { 25, 8 };
constexpr QPoint OnEdge { 0, 8 }; // x = 0 is not inside: the test is strict

// Must stay where it was built, because the connected lambda keeps its address to append to the
// message list.
struct Probe {
    explicit Probe(Kind kind)
        : button(nullptr, WM_PLAYER_PAUSE, LoadBitmap(Bitmap::PauseUp), LoadBitmap(Bitmap::PauseDown))
    {
        button.SetToggle(kind != Kind::Plain);
        // A lock button is a toggle as well: Lock passes true to both setters, Toggle only to the
        // first, Plain to neither.
        button.SetLockOnClick(kind == Kind::Lock);
        QObject::connect(&button, &TPlayerButton::Message, &button, [this](int id) { messages << id; });
    }
    TPlayerButton button;
    QList<int> messages;
};

} // namespace

// QTest needs the metatype to store a Kind in a data column and fetch it again.
Q_DECLARE_METATYPE(Kind)

class tst_PlayerButton : public QObject {
    Q_OBJECT
private slots:
    void mouseRules_data();
    void mouseRules();
    void otherButtonsAreIgnored();
    void resetMakesALockedButtonUsable();
    void doubleClickThroughTheWindow_data();
    void doubleClickThroughTheWindow();
};

// Each event of the script is followed by the button's Down state in
// "downs" (1 = shown pressed).
void tst_PlayerButton::mouseRules_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("active");
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QString>("downs");
    QTest::addColumn<int>("messages");
    QTest::addColumn<bool>("activeAfter");

    const QStringList click { "press", "release" };
    // QTest sends a widget only the double-click event itself, so the script spells out the press
    // and releases around it.
    const QStringList doubleClick { "press", "release", "dblclick", "release" };
    const QStringList dragOut { "press", "out", "releaseOut" };

    QTest::newRow("plain: click") << Kind::Plain << true << click << "10" << 1 << true;
    QTest::newRow("plain: released outside") << Kind::Plain << true << dragOut << "100" << 0 << true;
    QTest::newRow("plain: out and back in")
        << Kind::Plain << true << QStringList { "press", "out", "in", "release" } << "1010" << 1 << true;
    QTest::newRow("plain: edge is outside")
        << Kind::Plain << true << QStringList { "press", "edge", "releaseOut" } << "100" << 0 << true;
    // The second press arrives as a double-click event, which leaves a plain button up, so the
    // third digit is 0 and no second message follows.
    QTest::newRow("plain: double click sends once")
        << Kind::Plain << true << doubleClick << "1000" << 1 << true;
    QTest::newRow("plain: inactive") << Kind::Plain << false << click << "00" << 0 << false;

    QTest::newRow("toggle: click goes down") << Kind::Toggle << true << click << "11" << 1 << true;
    // The press flips the look, not the release: the third digit is already 0.
    QTest::newRow("toggle: second click comes up")
        << Kind::Toggle << true << QStringList { "press", "release", "press", "release" } << "1100" << 2
        << true;
    QTest::newRow("toggle: double click pauses once")
        << Kind::Toggle << true << doubleClick << "1111" << 1 << true;
    QTest::newRow("toggle: released outside still sends")
        << Kind::Toggle << true << dragOut << "100" << 1 << true;
    // The second press raises the button and the drag leaves it up, giving 0 for press, out and
    // releaseOut. The release outside still sends the second message.
    QTest::newRow("toggle: down ignores moves")
        << Kind::Toggle << true << QStringList { "press", "release", "press", "out", "releaseOut" } << "11000"
        << 2 << true;
    QTest::newRow("toggle: inactive") << Kind::Toggle << false << click << "00" << 0 << false;

    QTest::newRow("lock: click locks") << Kind::Lock << true << click << "11" << 1 << false;
    QTest::newRow("lock: locked ignores clicks")
        << Kind::Lock << true << QStringList { "press", "release", "press", "release" } << "1111" << 1
        << false;
    // The button ends up but inactive, so the pressed look alone does not tell whether it is
    // locked.
    QTest::newRow("lock: released outside starts, shows up")
        << Kind::Lock << true << dragOut << "100" << 1 << false;
    QTest::newRow("lock: double click") << Kind::Lock << true << doubleClick << "1111" << 1 << false;
}

void tst_PlayerButton::mouseRules()
{
    QFETCH(Kind, kind);
    QFETCH(bool, active);
    QFETCH(QStringList, script);
    QFETCH(QString, downs);
    QFETCH(int, messages);
    QFETCH(bool, activeAfter);

    Probe probe(kind);
    TPlayerButton &b = probe.button;
    b.SetActive(active);
    QString got;
    for (const QString &event : script) {
        if (event == QLatin1String("press"))
            QTest::mousePress(&b, Qt::LeftButton, {}, Inside);
        else if (event == QLatin1String("release"))
            QTest::mouseRelease(&b, Qt::LeftButton, {}, Inside);
        else if (event == QLatin1String("releaseOut"))
            QTest::mouseRelease(&b, Qt::LeftButton, {}, Outside);
        else if (event == QLatin1String("dblclick"))
            QTest::mouseDClick(&b, Qt::LeftButton, {}, Inside);
        else if (event == QLatin1String("out"))
            QTest::mouseMove(&b, Outside);
        else if (event == QLatin1String("in"))
            QTest::mouseMove(&b, Inside);
        else if (event == QLatin1String("edge"))
            QTest::mouseMove(&b, OnEdge);
        // Sampled after every event, so leaving and coming back reads 1010: down on press, up
        // outside, down inside, up on release.
        got += b.Down() ? QLatin1Char('1') : QLatin1Char('0');
    }
    QCOMPARE(got, downs);
    QCOMPARE(probe.messages.size(), messages);
    for (int id : probe.messages)
        QCOMPARE(id, WM_PLAYER_PAUSE);
    QCOMPARE(b.Active(), activeAfter);
}

void tst_PlayerButton::otherButtonsAreIgnored()
{
    Probe probe(Kind::Plain);
    QTest::mouseClick(&probe.button, Qt::RightButton, {}, Inside);
    QTest::mouseClick(&probe.button, Qt::MiddleButton, {}, Inside);
    QVERIFY(!probe.button.Down());
    QVERIFY(probe.messages.isEmpty());
}

void tst_PlayerButton::resetMakesALockedButtonUsable()
{
    Probe probe(Kind::Lock);
    QTest::mouseClick(&probe.button, Qt::LeftButton, {}, Inside);
    QVERIFY(probe.button.Down());
    QVERIFY(!probe.button.Active());
    probe.button.Reset();
    QVERIFY(!probe.button.Down());
    QVERIFY(probe.button.Active());
    QTest::mouseClick(&probe.button, Qt::LeftButton, {}, Inside);
    // One message from the click that locked the button and one from the click after Reset; a
    // button still locked would leave the count at 1.
    QCOMPARE(probe.messages.size(), 2);
}

void tst_PlayerButton::doubleClickThroughTheWindow_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("down");
    QTest::newRow("stop") << Kind::Plain << false;
    QTest::newRow("pause") << Kind::Toggle << true;
}

// The window system's own order of events for a double click.
void tst_PlayerButton::doubleClickThroughTheWindow()
{
    QFETCH(Kind, kind);
    QFETCH(bool, down);
    QWidget window;
    window.resize(60, 40);
    Probe probe(kind);
    // The probe is declared after the window, so it is destroyed first and its button leaves the
    // window's child list. In the opposite order the window would delete a button it did not
    // allocate.
    probe.button.setParent(&window);
    probe.button.move(5, 5);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The position is in window coordinates: (5, 5) plus (10, 8) gives (15, 13).
    QTest::mouseDClick(window.windowHandle(), Qt::LeftButton, {}, probe.button.pos() + Inside);
    QCOMPARE(probe.messages.size(), 1);
    QCOMPARE(probe.button.Down(), down);
}

QTEST_MAIN(tst_PlayerButton)
#include "tst_playerbutton.moc"
