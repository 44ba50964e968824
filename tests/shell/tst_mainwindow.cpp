#include "shell/main_window.h"
#include "shell/config.h"
#include "kbswitch/KbSwitch.h"
#include "output/PrinterPort.h"
#include "platform/Hint.h"

#include "TestSupport.h"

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
    QTest::mouseMove(widget, widget->rect().center());
    QCoreApplication::processEvents();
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

private:
    std::unique_ptr<TemporarySettings> settings_;
};

void TestMainWindow::startWithoutPortSaysSoOnceAndWritesNothing()
{
    QString message;
    auto menu = MakeMenu("none", &message);
    QCOMPARE(message, QStringLiteral("Cannot open Driver!"));
    QVERIFY(!SmallPort->Opened());

    // With a port that opens, no message and no write at start or at close.
    QTemporaryDir dir;
    const QString trace = dir.filePath(QStringLiteral("trace"));
    message.clear();
    qputenv("ZRL8_PORT_DRIVER", ("trace:" + trace).toUtf8());
    auto second = std::make_unique<TMenuForm>(Picture);
    QVERIFY(SmallPort->Opened());
    second->show();
    QVERIFY(QTest::qWaitForWindowExposed(second.get()));
    second->CloseBut()->click();
    QVERIFY(!second->isVisible());
    QFile file(trace);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.size(), 0);
}

void TestMainWindow::layoutFollowsTheDesign()
{
    auto menu = MakeMenu();
    QPushButton *buttons[] = {menu->ProgramFlowBut(), menu->KeyboardSwitchBut(), menu->SwitchClockBut(),
                              menu->PortSettingsBut(), menu->CloseBut()};
    const int tops[] = {121, 158, 195, 232, 269};
    for (int i = 0; i < 5; ++i)
        QCOMPARE(buttons[i]->geometry(), QRect(397, tops[i], 136, 33));
    menu->show();
    QVERIFY(QTest::qWaitForWindowExposed(menu.get()));
    // Nothing draws a frame offscreen: the client area is the whole outer size.
    QCOMPARE(menu->size(), QSize(552, 400));
    QCOMPARE(menu->minimumSize(), menu->maximumSize());
    QCOMPARE(menu->StatusBar()->geometry(), QRect(0, menu->height() - 20, menu->width(), 20));
    QCOMPARE(menu->Picture()->pos(), QPoint(0, 0));
    QVERIFY(!menu->Picture()->pixmap().isNull());
    QVERIFY(menu->Picture()->width() <= 397);
    QVERIFY(!(menu->windowFlags() & Qt::WindowMaximizeButtonHint));
    // Focus moves through the buttons from top to bottom.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(buttons[i]->nextInFocusChain(), buttons[i + 1]);
}

void TestMainWindow::pictureErrorNamesTheReason()
{
    qputenv("ZRL8_PORT_DRIVER", "trace:/dev/null");
    TMenuForm missing(QStringLiteral("/nonexistent/varnik.jpg"));
    QVERIFY(!missing.PictureError().isEmpty());
    TMenuForm good(Picture);
    QCOMPARE(good.PictureError(), QString());
}

void TestMainWindow::buttonHintsReachTheStatusBar()
{
    auto menu = MakeMenu();
    menu->ProgramFlowBut()->setStatusTip(QStringLiteral("Flow|Write and play timed programs"));
    menu->CloseBut()->setStatusTip(QStringLiteral("Ends the program"));
    menu->show();
    QVERIFY(QTest::qWaitForWindowExposed(menu.get()));
    HoverOver(menu->ProgramFlowBut());
    QCOMPARE(menu->StatusBar()->currentMessage(), QStringLiteral("Write and play timed programs"));
    HoverOver(menu->CloseBut());
    QCOMPARE(menu->StatusBar()->currentMessage(), QStringLiteral("Ends the program"));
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
    HoverOver(menu->Picture());
    HoverOver(menu->CloseBut());
    QCOMPARE(menu->StatusBar()->currentMessage(), QStringLiteral("Ends the program"));
}

void TestMainWindow::portDialogSwallowsHints()
{
    auto menu = MakeMenu();
    menu->show();
    QVERIFY(QTest::qWaitForWindowExposed(menu.get()));
    menu->StatusBar()->clearMessage();
    QString seenInDialog = QStringLiteral("unchanged");
    AnswerNextModal([&](QWidget *window) {
        auto *dialog = static_cast<TConfigForm *>(window);
        dialog->OKBut()->setStatusTip(QStringLiteral("Stores the choice"));
        HoverOver(dialog->OKBut());
        seenInDialog = menu->StatusBar()->currentMessage();
        dialog->reject();
    });
    menu->PortSettingsBut()->click();
    QCOMPARE(seenInDialog, QString());
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
