// Window placement under a real X server with a window manager that draws
// frames: the frame each window gets is known only after it is mapped, so
// only here can a window end up off centre or with the wrong size. The test
// starts its own Xvfb and openbox and stops them at the end.
#include "kbswitch/KbSwitch.h"
#include "progflow/ProgFlow.h"
#include "shell/Startup.h"
#include "shell/config.h"
#include "shell/main_window.h"
#include "swclock/SwClockForm.h"

#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "XSession.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <cstdio>

namespace {
const QString Picture = QStringLiteral(ZRL8_RUNTIME_DIR "/varnik.jpg");

// The window's frame is centred on the screen, within a pixel.
bool Centred(const QWidget *window)
{
    const QPoint off = window->frameGeometry().center() - window->screen()->availableGeometry().center();
    return qAbs(off.x()) <= 1 && qAbs(off.y()) <= 1;
}

bool Framed(const QWidget *window)
{
    return window->frameGeometry().size() != window->size();
}
} // namespace

class TestPlacementX11 : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        UseProgramFont();
        qputenv("ZRL8_PORT_DRIVER", "none");
        QDir::setCurrent(dir_.path());
    }
    void init()
    {
        settings_ = std::make_unique<TemporarySettings>();
        InstallRecordingPort();
    }
    void cleanup() { settings_.reset(); }

    void windowsAreCentredInTheirFrames_data();
    void windowsAreCentredInTheirFrames();
    void anEmptyCaptionIsBlankOnTheTitleBar();

private:
    std::unique_ptr<TemporarySettings> settings_;
    QTemporaryDir dir_;
};

void TestPlacementX11::windowsAreCentredInTheirFrames_data()
{
    QTest::addColumn<int>("window");
    QTest::addColumn<QSize>("outer");
    QTest::addColumn<QSize>("client");
    QTest::newRow("main window") << 0 << TMenuForm::OuterSize << QSize();
    QTest::newRow("port settings") << 1 << QSize() << TConfigForm::ClientSize;
    QTest::newRow("keyboard switch") << 2 << QSize() << TKbSwitchForm::ClientSize;
    QTest::newRow("program flow") << 3 << TProgramFlow::OuterSize << QSize();
    QTest::newRow("switch clock") << 4 << TSwitchClockForm::OuterSize << QSize();
}

void TestPlacementX11::windowsAreCentredInTheirFrames()
{
    QFETCH(int, window);
    QFETCH(QSize, outer);
    QFETCH(QSize, client);
    if (window == 0)
        AnswerNextModal([](QWidget *box) { PressMessageBoxButton(box, QMessageBox::Ok); });
    std::unique_ptr<QWidget> form;
    switch (window) {
    case 0:
        form = std::make_unique<TMenuForm>(Picture);
        break;
    case 1:
        form = std::make_unique<TConfigForm>();
        break;
    case 2:
        form = std::make_unique<TKbSwitchForm>();
        break;
    case 3:
        form = std::make_unique<TProgramFlow>(nullptr);
        break;
    default:
        form = TSwitchClockForm::Create(nullptr);
        break;
    }
    QVERIFY(form);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QTRY_VERIFY_WITH_TIMEOUT(Framed(form.get()), 10000);
    QTRY_VERIFY2_WITH_TIMEOUT(Centred(form.get()),
        qPrintable(QStringLiteral("frame at %1,%2 %3 x %4")
                       .arg(form->frameGeometry().x())
                       .arg(form->frameGeometry().y())
                       .arg(form->frameGeometry().width())
                       .arg(form->frameGeometry().height())),
        10000);
    if (outer.isValid())
        QTRY_COMPARE_WITH_TIMEOUT(form->frameGeometry().size(), outer, 10000);
    if (client.isValid())
        QCOMPARE(form->size(), client);
    form->hide();
}

void TestPlacementX11::anEmptyCaptionIsBlankOnTheTitleBar()
{
    // No catalogue is loaded here: the main window's caption is empty.
    AnswerNextModal([](QWidget *box) { PressMessageBoxButton(box, QMessageBox::Ok); });
    TMenuForm menu(Picture);
    menu.show();
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    QCOMPARE(menu.windowTitle(), QString());
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
        { QStringLiteral("-id"), QString::number(menu.winId()), QStringLiteral("-notype"),
            QStringLiteral("_NET_WM_NAME"), QStringLiteral("WM_NAME") });
    QVERIFY2(xprop.waitForFinished(10000) && xprop.exitCode() == 0, "xprop (x11-utils) is needed");
    const QString names = QString::fromUtf8(xprop.readAllStandardOutput());
    QCOMPARE(names, QStringLiteral("_NET_WM_NAME = \" \"\nWM_NAME = \" \"\n"));
}

int main(int argc, char **argv)
{
    XSession session;
    const QString failure = session.Start();
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(failure));
        return 1;
    }
    qputenv("DISPLAY", session.Display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TestPlacementX11 test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_placement_x11.moc"
