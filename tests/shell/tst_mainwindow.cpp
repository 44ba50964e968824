/*
 * Tests the main window from construction to close: the message when no port opens, the layout,
 * the picture, the status bar hints, the keys that press its buttons and its blank captions.
 * MakeMenu selects the port driver through an environment variable and answers the message box of
 * start-up. A button that opens a window returns only after that window has closed, so a test
 * registers with AnswerNextModal what to do inside it and clicks afterwards. The hint notification
 * is one object for the whole process, and several tests check that the main window holds it again
 * once another window is gone.
 */
#include "kbswitch/KbSwitch.h"
#include "output/core/PrinterPort.h"
#include "shell/config.h"
#include "shell/main_window.h"
#include "swclock/SwClockForm.h"
#include "widgets/Hint.h"

#include "TestSupport.h"
#include "WindowInput.h"
#include "WindowTestSupport.h"

#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

namespace {
const QString Picture = QStringLiteral(ZRL8_RUNTIME_DIR "/varnik.jpg");

// The main window with a port that records, built the way start-up builds it.
std::unique_ptr<TMenuForm> MakeMenu(const char *driver = "none", QString *message = nullptr)
{
    // The driver and the answer must both be in place before the constructor runs, since it opens
    // the port and shows the message box. Nothing would press OK otherwise, and construction would
    // not end.
    qputenv("ZRL8_PORT_DRIVER", driver);
    AnswerNextModal([message](QWidget *box) {
        if (message)
            *message = static_cast<QMessageBox *>(box)->text();
        PressMessageBoxButton(box, QMessageBox::Ok);
    });
    auto menu = std::make_unique<TMenuForm>(Picture);
    return menu;
}

void HoverOver(QWidget *widget)
{
    MovePointer(widget);
}

// The order, top to bottom, is relied on by index: 0 is program flow and 4 is Close.
std::vector<QPushButton *> Buttons(const TMenuForm &menu)
{
    return { menu.ProgramFlowBut(), menu.KeyboardSwitchBut(), menu.SwitchClockBut(), menu.PortSettingsBut(),
        menu.CloseBut() };
}

void ClickThroughWindow(QWidget *widget)
{
    // Sends the click to the native window, so Qt itself finds the button under the point and
    // keeps track of where the pointer is. The centre of a 136 x 33 button, (67, 16), is first
    // shifted by the button's place in the window.
    QTest::mouseClick(widget->window()->windowHandle(), Qt::LeftButton, {},
        widget->mapTo(widget->window(), widget->rect().center()));
}

// Closes a feature window as its user would, answering No when the switch
// clock asks whether to save.
void CloseFeatureWindow(QWidget *window)
{
    // Only the switch clock asks on closing. An answer registered for another window would find no
    // box to answer.
    if (qobject_cast<TSwitchClockForm *>(window))
        AnswerNextModal([](QWidget *box) { PressMessageBoxButton(box, QMessageBox::No); });
    window->close();
}
} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void init() { settings_ = std::make_unique<TemporarySettings>(); }
    void cleanup() { settings_.reset(); }

    void startWithoutPortSaysSoOnceAndWritesNothing();
    void layoutFollowsTheDesign();
    void pictureErrorNamesTheReason();
    void buttonHintsReachTheStatusBar();
    void hintsComeBackAfterAFeatureWindow();
    void portDialogSwallowsHints();
    void aWindowThatTakesHintsBackStartsClean_data();
    void aWindowThatTakesHintsBackStartsClean();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
    void emptyCaptionsStayBlank();

private:
    std::unique_ptr<TemporarySettings> settings_;
};

void TestMainWindow::startWithoutPortSaysSoOnceAndWritesNothing()
{
    QString message;
    auto menu = MakeMenu("none", &message);
    // The box appears during construction, so its text is already here when MakeMenu returns.
    QCOMPARE(message, QStringLiteral("Cannot open Driver!"));
    QVERIFY(!SmallPort->Opened());

    // With a port that opens, no message and no write at start or at close.
    QTemporaryDir dir;
    const QString trace = dir.filePath(QStringLiteral("trace"));
    message.clear();
    qputenv("ZRL8_PORT_DRIVER", ("trace:" + trace).toUtf8());
    // Built without MakeMenu because no box is expected; one that did appear would have nobody to
    // answer it.
    auto second = std::make_unique<TMenuForm>(Picture);
    QVERIFY(SmallPort->Opened());
    second->show();
    QVERIFY(QTest::qWaitForWindowExposed(second.get()));
    second->CloseBut()->click();
    QVERIFY(!second->isVisible());
    QFile file(trace);
    // The trace file has to exist, so a driver that never opened it fails here and does not pass
    // as having written nothing.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.size(), 0);
}

void TestMainWindow::layoutFollowsTheDesign()
{
    auto menu = MakeMenu();
    QPushButton *buttons[] = { menu->ProgramFlowBut(), menu->KeyboardSwitchBut(), menu->SwitchClockBut(),
        menu->PortSettingsBut(), menu->CloseBut() };
    // The tops are 37 apart: 33 for the button and a gap of 4, as in 121 + 37 = 158.
    const int tops[] = { 121, 158, 195, 232, 269 };
    for (int i = 0; i < 5; ++i)
        QCOMPARE(buttons[i]->geometry(), QRect(397, tops[i], 136, 33));
    menu->show();
    QVERIFY(QTest::qWaitForWindowExposed(menu.get()));
    // Nothing draws a frame offscreen: the client area is the whole outer size.
    QCOMPARE(menu->size(), QSize(552, 400));
    // Equal minimum and maximum sizes mean that the user cannot resize the window.
    QCOMPARE(menu->minimumSize(), menu->maximumSize());
    QCOMPARE(menu->StatusBar()->geometry(), QRect(0, menu->height() - 20, menu->width(), 20));
    QCOMPARE(menu->Picture()->pos(), QPoint(0, 0));
    QVERIFY(!menu->Picture()->pixmap().isNull());
    // The buttons start at x = 397, so a wider picture would run under them.
    QVERIFY(menu->Picture()->width() <= 397);
    QVERIFY(!(menu->windowFlags() & Qt::WindowMaximizeButtonHint));
    // Focus moves through the buttons from top to bottom.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(buttons[i]->nextInFocusChain(), buttons[i + 1]);
}

void TestMainWindow::pictureErrorNamesTheReason()
{
    // This driver opens, so no message box interrupts the two constructors.
    qputenv("ZRL8_PORT_DRIVER", "trace:/dev/null");
    // A picture that cannot be loaded must not prevent the window from being built; the reason is
    // kept in PictureError.
    TMenuForm missing(QStringLiteral("/nonexistent/varnik.jpg"));
    QVERIFY(!missing.PictureError().isEmpty());
    TMenuForm good(Picture);
    QCOMPARE(good.PictureError(), QString());
}

void TestMainWindow::buttonHintsReachTheStatusBar()
{
    auto menu = MakeMenu();
    // The bar shows the part after the bar sign, or the whole tip where there is none, as for
    // Close.
    menu->ProgramFlowBut()->setStatusTip(QStringLiteral("Flow|Write and play timed programs"));
    menu->CloseBut()->setStatusTip(QStringLiteral("Ends the program"));
    menu->show();
    QVERIFY(QTest::qWaitForWindowExposed(menu.get()));
    HoverOver(menu->ProgramFlowBut());
    QCOMPARE(menu->StatusBar()->currentMessage(), QStringLiteral("Write and play timed programs"));
    HoverOver(menu->CloseBut());
    QCOMPARE(menu->StatusBar()->currentMessage(), QStringLiteral("Ends the program"));
    // The picture has no tip, so moving there must clear the text left by Close.
    HoverOver(menu->Picture());
    QCOMPARE(menu->StatusBar()->currentMessage(), QString());
}

void TestMainWindow::hintsComeBackAfterAFeatureWindow()
{
    auto menu = MakeMenu();
    menu->CloseBut()->setStatusTip(QStringLiteral("Ends the program"));
    menu->show();
    QVERIFY(QTest::qWaitForWindowExposed(menu.get()));
    // The keyboard switch window has no close button: close it from outside.
    AnswerNextModal([](QWidget *window) { window->close(); });
    menu->KeyboardSwitchBut()->click();
    HoverOver(menu->CloseBut());
    QCOMPARE(menu->StatusBar()->currentMessage(), QStringLiteral("Ends the program"));

    // Another window took the notification meanwhile; closing it gives it back.
    HintNotification::Instance().Take(this, [](const QString &) {});
    AnswerNextModal([](QWidget *window) { static_cast<QDialog *>(window)->reject(); });
    menu->PortSettingsBut()->click();
    // The pointer still rests on Close from the check above. It leaves first, so that the next
    // move enters the button anew.
    HoverOver(menu->Picture());
    HoverOver(menu->CloseBut());
    QCOMPARE(menu->StatusBar()->currentMessage(), QStringLiteral("Ends the program"));
}

void TestMainWindow::portDialogSwallowsHints()
{
    auto menu = MakeMenu();
    menu->show();
    QVERIFY(QTest::qWaitForWindowExposed(menu.get()));
    // Clears what the bar may already show, so any text found later came from the dialog's hint.
    menu->StatusBar()->clearMessage();
    // A value the bar would not show: if the dialog never opens, the comparison at the end fails
    // instead of passing on an empty string.
    QString seenInDialog = QStringLiteral("unchanged");
    AnswerNextModal([&](QWidget *window) {
        auto *dialog = static_cast<TConfigForm *>(window);
        dialog->OKBut()->setStatusTip(QStringLiteral("Stores the choice"));
        HoverOver(dialog->OKBut());
        // Read while the dialog is open, since the menu takes the hints back once it closes.
        seenInDialog = menu->StatusBar()->currentMessage();
        dialog->reject();
    });
    menu->PortSettingsBut()->click();
    QCOMPARE(seenInDialog, QString());
}

void TestMainWindow::aWindowThatTakesHintsBackStartsClean_data()
{
    // An index into Buttons. Close, number 4, has no row because it opens no window.
    QTest::addColumn<int>("button");
    QTest::newRow("program flow") << 0;
    QTest::newRow("keyboard switch") << 1;
    QTest::newRow("switch clock") << 2;
    QTest::newRow("port settings") << 3;
}

void TestMainWindow::aWindowThatTakesHintsBackStartsClean()
{
    QFETCH(int, button);
    QTemporaryDir dir; // where the switch clock looks for its file
    const QString previous = QDir::currentPath();
    // Set before any window is built, and restored once the opened window is gone.
    QDir::setCurrent(dir.path());
    auto menu = MakeMenu();
    const auto buttons = Buttons(*menu);
    // Each tip names its own index, so a wrong or stale hint shows which button it came from:
    // button 2 gives "Hint of button 2".
    for (std::size_t i = 0; i < buttons.size(); ++i)
        buttons[i]->setStatusTip(QStringLiteral("Button %1|Hint of button %1").arg(i));
    menu->show();
    QVERIFY(QTest::qWaitForWindowExposed(menu.get()));

    QPushButton *opener = buttons[static_cast<std::size_t>(button)];
    HoverOver(opener);
    // Puts a hint in the bar first; without it the empty bar expected after closing would prove
    // nothing.
    QCOMPARE(menu->StatusBar()->currentMessage(), QStringLiteral("Hint of button %1").arg(button));
    bool opened = false;
    AnswerNextModal([&opened](QWidget *window) {
        // Without this flag a click that opened nothing would go unnoticed until the hint checks.
        opened = true;
        // The pointer rests on a place without a hint before the window closes.
        MovePointer(window, QPoint(3, 3));
        CloseFeatureWindow(window);
    });
    // The click goes through the native window, because the checks below depend on where Qt
    // believes the pointer to be.
    ClickThroughWindow(opener);
    QVERIFY(opened);
    QDir::setCurrent(previous);
    // The window the pointer was in is gone: no hint is under it.
    QCOMPARE(menu->StatusBar()->currentMessage(), QString());
    HoverOver(menu->Picture());
    QCOMPARE(menu->StatusBar()->currentMessage(), QString());
    HoverOver(menu->CloseBut());
    QCOMPARE(menu->StatusBar()->currentMessage(), QStringLiteral("Hint of button 4"));
}

void TestMainWindow::enterPressesTheFocusedButton_data()
{
    // An index into the keys array of the test: 0 Return, 1 keypad Enter, 2 Space.
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("onClose");
    QTest::newRow("Return on Keyboard Switch") << 0 << false;
    QTest::newRow("keypad Enter on Keyboard Switch") << 1 << false;
    QTest::newRow("Space on Keyboard Switch") << 2 << false;
    QTest::newRow("Return on Close") << 0 << true;
}

void TestMainWindow::enterPressesTheFocusedButton()
{
    QFETCH(int, key);
    QFETCH(bool, onClose);
    const NativeKey keys[] = { ReturnKey, KeypadEnterKey, SpaceKey };
    auto menu = MakeMenu();
    menu->show();
    // Key presses reach the focused button only in an active window.
    QVERIFY(QTest::qWaitForWindowActive(menu.get()));
    QPushButton *focused = onClose ? menu->CloseBut() : menu->KeyboardSwitchBut();
    focused->setFocus(Qt::TabFocusReason);
    QString opened;
    // Close opens no window, so no answer is registered for it.
    if (!onClose) {
        AnswerNextModal([&opened](QWidget *window) {
            // The class name is copied out here because the window may be gone by the time it is
            // compared.
            opened = QString::fromLatin1(window->metaObject()->className());
            window->close();
        });
    }
    PressKey(menu.get(), keys[key]);
    if (onClose) {
        QVERIFY(!menu->isVisible());
    } else {
        // Retries while events are processed, as the key may open the window only after PressKey
        // has returned.
        QTRY_COMPARE(opened, QStringLiteral("TKbSwitchForm"));
        QVERIFY(menu->isVisible());
    }
}

void TestMainWindow::emptyCaptionsStayBlank()
{
    // No catalogue is loaded here, so every caption from it is empty. Given an
    // empty title, Qt shows the application's name on the title bar instead;
    // the window system must get a blank one.
    auto menu = MakeMenu();
    menu->show();
    QVERIFY(QTest::qWaitForWindowExposed(menu.get()));
    QCOMPARE(menu->windowTitle(), QString());
    // Blank means at least one character and nothing but white space: " " passes, while an empty
    // title fails.
    auto isBlank = [](const QString &title) { return !title.isEmpty() && title.trimmed().isEmpty(); };
    // The widget's own title stays empty; only the title given to the native window is replaced.
    // That window can be relied on only after show.
    QVERIFY2(isBlank(menu->windowHandle()->title()), qPrintable(menu->windowHandle()->title()));

    menu->setWindowTitle(QStringLiteral("ZRL 8"));
    QCOMPARE(menu->windowHandle()->title(), QStringLiteral("ZRL 8"));
    // Going back to an empty title must blank the bar again, and not only when the window is first
    // shown.
    menu->setWindowTitle(QString());
    QVERIFY(isBlank(menu->windowHandle()->title()));

    // The same rule must hold for a dialog that has the menu as its parent.
    TConfigForm dialog(menu.get());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.windowTitle(), QString());
    QVERIFY(isBlank(dialog.windowHandle()->title()));
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
