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
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWindow>
#include <array>
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <unistd.h>

namespace {
const QString Picture = QStringLiteral(ZRL8_RUNTIME_DIR "/varnik.jpg");

// The frame as the window system has it now; a widget learns of its frame
// only with its next move or resize.
QRect Frame(const QWidget *window)
{
    return window->windowHandle()->frameGeometry();
}

// The window's frame is centred on the screen, within a pixel.
bool Centred(const QWidget *window)
{
    const QPoint off = Frame(window).center() - window->screen()->availableGeometry().center();
    return qAbs(off.x()) <= 1 && qAbs(off.y()) <= 1;
}

bool Framed(const QWidget *window)
{
    return Frame(window).size() != window->size();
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
    void placedFromTheFrameUnderASlowWindowManager_data();
    void placedFromTheFrameUnderASlowWindowManager();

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
                       .arg(Frame(form.get()).x())
                       .arg(Frame(form.get()).y())
                       .arg(Frame(form.get()).width())
                       .arg(Frame(form.get()).height())),
        10000);
    if (outer.isValid())
        QTRY_COMPARE_WITH_TIMEOUT(Frame(form.get()).size(), outer, 10000);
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

// A window manager that gets little processor time: pinned to one core at a
// lower priority, with two busy loops on that core. It puts its frame on a
// window long after the window showed. Each loop is one shell in a process
// group of its own (taskset execs it), so ending the group ends the loop; it
// also dies with the test, should the test crash first.
class StarvedManager {
public:
    explicit StarvedManager(qint64 managerPid)
        : managerPid_(managerPid)
    {
    }
    QString Start()
    {
        const QString taskset = QStandardPaths::findExecutable(QStringLiteral("taskset"));
        const QString renice = QStandardPaths::findExecutable(QStringLiteral("renice"));
        if (taskset.isEmpty() || renice.isEmpty())
            return QStringLiteral("taskset and renice (util-linux) are needed");
        const QString pid = QString::number(managerPid_);
        if (QProcess::execute(taskset, { QStringLiteral("-pc"), QStringLiteral("0"), pid }) != 0
            || QProcess::execute(
                   renice, { QStringLiteral("-n"), QStringLiteral("10"), QStringLiteral("-p"), pid })
                != 0)
            return QStringLiteral("the window manager could not be pinned and lowered");
        for (auto &loop : loops_) {
            loop = std::make_unique<QProcess>();
            loop->setStandardOutputFile(QProcess::nullDevice());
            loop->setChildProcessModifier([] {
                ::setpgid(0, 0);
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            });
            loop->start(taskset,
                { QStringLiteral("-c"), QStringLiteral("0"), QStringLiteral("sh"), QStringLiteral("-c"),
                    QStringLiteral("while :; do :; done") });
            if (!loop->waitForStarted(5000))
                return QStringLiteral("no busy loop");
        }
        return {};
    }
    ~StarvedManager()
    {
        for (auto &loop : loops_) {
            if (loop && loop->state() != QProcess::NotRunning) {
                ::kill(-static_cast<pid_t>(loop->processId()), SIGKILL);
                loop->waitForFinished(5000);
            }
        }
        // The manager serves the other tests at full speed again.
        QProcess::execute(QStringLiteral("renice"),
            { QStringLiteral("-n"), QStringLiteral("0"), QStringLiteral("-p"),
                QString::number(managerPid_) });
        QProcess::execute(QStringLiteral("taskset"),
            { QStringLiteral("-pc"), QStringLiteral("0-%1").arg(QThread::idealThreadCount() - 1),
                QString::number(managerPid_) });
    }

private:
    qint64 managerPid_;
    std::array<std::unique_ptr<QProcess>, 2> loops_;
};

qint64 ManagerPid = 0;

void TestPlacementX11::placedFromTheFrameUnderASlowWindowManager_data()
{
    QTest::addColumn<int>("window");
    QTest::newRow("program flow") << 3;
    QTest::newRow("keyboard switch") << 2;
}

void TestPlacementX11::placedFromTheFrameUnderASlowWindowManager()
{
    QFETCH(int, window);
    StarvedManager starved(ManagerPid);
    const QString failure = starved.Start();
    if (!failure.isEmpty())
        QSKIP(qPrintable(failure));
    // Opened over the main window, as the program opens them.
    AnswerNextModal([](QWidget *box) { PressMessageBoxButton(box, QMessageBox::Ok); });
    TMenuForm menu(Picture);
    menu.show();
    QTRY_VERIFY_WITH_TIMEOUT(menu.windowHandle()->isExposed() && Framed(&menu), 20000);
    constexpr int Opens = 16;
    QStringList off;
    for (int i = 0; i < Opens; ++i) {
        std::unique_ptr<QWidget> form;
        if (window == 3)
            form = std::make_unique<TProgramFlow>(&menu);
        else
            form = std::make_unique<TKbSwitchForm>(&menu);
        form->show();
        // The starved manager maps a window in its own good time.
        QTRY_VERIFY_WITH_TIMEOUT(form->windowHandle()->isExposed() && Framed(form.get()), 20000);
        // However late the frame came, the window ends up where and as
        // large as that frame asks.
        auto placed = [&] {
            const bool sized = window == 3 ? Frame(form.get()).size() == TProgramFlow::OuterSize
                                           : form->size() == TKbSwitchForm::ClientSize;
            return sized && Centred(form.get());
        };
        QDeadlineTimer deadline(3000);
        while (!placed() && !deadline.hasExpired())
            QTest::qWait(20);
        if (!placed()) {
            const QRect frame = Frame(form.get());
            off << QStringLiteral("%1,%2 %3 x %4")
                       .arg(frame.x())
                       .arg(frame.y())
                       .arg(frame.width())
                       .arg(frame.height());
        }
        form.reset();
    }
    QVERIFY2(off.isEmpty(),
        qPrintable(QStringLiteral("%1 of %2 opens off: %3").arg(off.size()).arg(Opens).arg(off.join(u"; "))));
}

int main(int argc, char **argv)
{
    XSession session;
    const QString failure = session.Start();
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(failure));
        return 1;
    }
    ManagerPid = session.ManagerPid();
    qputenv("DISPLAY", session.Display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TestPlacementX11 test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_placement_x11.moc"
