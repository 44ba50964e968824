// The real program under a real X server, driven by XTEST input as a person
// drives it: the window system's own double clicks, keyboard layouts and
// focus. The relays are watched through the trace driver.
//
// Each test starts its own Xvfb and openbox and the program, and stops them
// all in cleanup(), also after a failure; should this process die, the
// kernel ends them. Nothing sleeps for a fixed time: every step waits for
// the condition it needs, with a timeout.
#include "progflow/MyList.h"
#include "progflow/ProgFlow.h"
#include "shell/main_window.h"
#include "widgets/Bitmaps.h"

#include "ProgramRun.h"
#include "XSession.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace {

using Values = std::vector<std::uint8_t>;

enum class OpenWindow { KeyboardSwitch, PlayingProgram, PausedProgram };

constexpr int Timeout = 15000; // per condition, for a loaded machine

void StartChild(QProcess &process, const QString &program, const QStringList &arguments)
{
    DieWithTest(process);
    process.start(program, arguments);
}

void Stop(std::unique_ptr<QProcess> &process)
{
    if (!process)
        return;
    StopProcess(*process);
    process.reset();
}

// Helpers check as they go; a failed check ends the test there.
#define CHECKED(call)                                                                                        \
    do {                                                                                                     \
        call;                                                                                                \
        if (QTest::currentTestFailed())                                                                      \
            return;                                                                                          \
    } while (false)

// Polls condition until it holds or the time is up; the time spent in the
// condition counts, unlike QTRY_*'s, which counts only its pauses.
template <typename Condition> bool WaitFor(Condition condition, int timeout = Timeout)
{
    QDeadlineTimer deadline(timeout);
    for (;;) {
        if (condition())
            return true;
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
}

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A window takes the keyboard; the surface is captured.
const QRegularExpression KeyboardEnter(QStringLiteral("wl_keyboard@\\d+\\.enter\\(\\d+, (wl_surface@\\d+),"));

struct Result {
    int exitCode = -1;
    QByteArray output;
};

} // namespace

Q_DECLARE_METATYPE(OpenWindow)

class tst_E2E : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void keyboardSwitchOnTwoLayouts();
    void programFlowDoubleClickAndStopWhilePaused();
    void endedUnderAWindow_data();
    void endedUnderAWindow();
    void maximisedUnderWayland();
    void messageBoxMaximisedUnderWayland_data();
    void messageBoxMaximisedUnderWayland();

private:
    // Runs one X client to its end; a client that hangs is killed.
    Result Run(const QString &program, const QStringList &arguments, int timeout = Timeout);
    Result XdoTool(const QStringList &arguments, int timeout = Timeout)
    {
        return Run(xdotool_, arguments, timeout);
    }
    // platform "xcb", or "wayland" with the compositor's socket in
    // XDG_RUNTIME_DIR; the program's standard error is kept in stderr_.
    void StartProgram(const QString &platform = QStringLiteral("xcb"));
    // Starts the program and opens the keyboard switch from the main window.
    void OpenKeyboardSwitch();
    // Starts the program and opens the program flow window, flow_; finds its
    // step list on the screen, for LedOfStep1 and the rest.
    void OpenProgramFlow();
    QPoint LedOfStep1(int channel) const;
    QPoint HoursOfStep1() const;
    // The player's play button; pause and stop lie 20 and 40 px to its right.
    QPoint PlayButton() const;
    // The program's visible window whose title is exactly title (any window
    // when title is null), or an empty string.
    QString FindWindow(const QString &title);
    QString FindCompositorWindow();
    // Starts weston in the test's X server with the keyboard on its window:
    // empty when it runs, else why it does not.
    QString StartCompositor();
    // How often the program's protocol log holds message.
    int Count(const char *message) const;
    // The surface that has the keyboard, and where in the log it took it.
    QString KeyboardSurface(qsizetype *since = nullptr) const;
    // Waits until a window of the program other than notOn has the keyboard
    // and has drawn itself since.
    void WaitForKeyboard(const QString &notOn = {});
    // Maximises the window with the keyboard, as weston's key binding does,
    // and waits until it is back to normal.
    void Maximise();
    void Activate(const QString &window);
    void Click(const QString &window, QPoint pos, int repeat = 1);
    void Key(const QString &keys);
    Values Written() const;
    // Waits until exactly these values were written since the mark.
    void ExpectWritten(const Values &values);
    void Mark() { mark_ = Written().size(); }
    QImage Grab(const QString &window);

    QString xdotool_, setxkbmap_, import_;
    std::unique_ptr<QTemporaryDir> home_;
    QString display_;
    QString trace_;
    QProcessEnvironment env_;
    std::unique_ptr<XSession> session_;
    std::unique_ptr<QProcess> program_;
    std::unique_ptr<QProcess> compositor_;
    QByteArray stderr_;
    std::size_t mark_ = 0;
    QString flow_;
    // The step list's viewport in the program flow window.
    QPoint viewport_;
};

void tst_E2E::initTestCase()
{
    // These come from scripts/deps.sh; without them the group cannot say
    // anything, so it fails rather than pass unseen.
    struct Tool {
        QString *path;
        const char *name;
        const char *package;
    };
    const Tool tools[] = { { &xdotool_, "xdotool", "xdotool" }, { &setxkbmap_, "setxkbmap", "x11-xkb-utils" },
        { &import_, "import", "imagemagick" } };
    for (const Tool &tool : tools) {
        *tool.path = QStandardPaths::findExecutable(QString::fromLatin1(tool.name));
        QVERIFY2(!tool.path->isEmpty(),
            qPrintable(QStringLiteral("%1 is missing: install the Debian package %2 (scripts/deps.sh)")
                           .arg(QLatin1String(tool.name), QLatin1String(tool.package))));
    }
    QVERIFY2(QFile::exists(ProgramPath()), qPrintable(ProgramPath()));
}

void tst_E2E::init()
{
    home_ = std::make_unique<QTemporaryDir>();
    QVERIFY(home_->isValid());
    trace_ = home_->filePath(QStringLiteral("relays.txt"));
    mark_ = 0;

    env_ = ProgramEnvironment(home_->path(),
        { { QStringLiteral("XDG_CACHE_HOME"), home_->filePath(QStringLiteral("cache")) },
            // Private to this user, as the runtime directory must be.
            { QStringLiteral("XDG_RUNTIME_DIR"), home_->path() } });
    for (const char *name : { "QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XAUTHORITY", "SESSION_MANAGER" })
        env_.remove(QString::fromLatin1(name));

    session_ = std::make_unique<XSession>();
    const QString failure = session_->Start({ QStringLiteral("-dpi"), QStringLiteral("96") });
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    display_ = session_->Display();
    env_.insert(QStringLiteral("DISPLAY"), display_);
}

void tst_E2E::cleanup()
{
    Stop(program_);
    Stop(compositor_);
    session_.reset();
    home_.reset();
}

Result tst_E2E::Run(const QString &program, const QStringList &arguments, int timeout)
{
    QProcess process;
    process.setProcessEnvironment(env_);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    StartChild(process, program, arguments);
    Result result;
    if (!process.waitForFinished(timeout)) {
        qDebug("%s %s: no end after %d ms", qPrintable(program), qPrintable(arguments.join(u' ')), timeout);
        process.kill();
        process.waitForFinished(5000);
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = process.readAllStandardOutput();
    return result;
}

void tst_E2E::StartProgram(const QString &platform)
{
    QProcessEnvironment env = env_;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    env.insert(QStringLiteral("ZRL8_PORT_DRIVER"), QStringLiteral("trace:") + trace_);
    program_ = std::make_unique<QProcess>();
    if (platform == QLatin1String("wayland")) {
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-zrl8"));
        // The protocol messages tell when the compositor has answered.
        env.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("1"));
        program_->setProcessChannelMode(QProcess::SeparateChannels);
        stderr_.clear();
        connect(program_.get(), &QProcess::readyReadStandardError, this,
            [this] { stderr_ += program_->readAllStandardError(); });
    } else {
        program_->setProcessChannelMode(QProcess::ForwardedChannels);
    }
    DieWithTest(*program_);
    ::StartProgram(*program_, home_->path(), {}, env);
    QVERIFY(program_->waitForStarted(Timeout));
}

QString tst_E2E::FindWindow(const QString &title)
{
    QStringList arguments { QStringLiteral("search"), QStringLiteral("--all"),
        QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(program_->processId()) };
    if (!title.isNull())
        arguments << QStringLiteral("--name")
                  << QStringLiteral("^%1$").arg(QRegularExpression::escape(title));
    const Result found = XdoTool(arguments);
    const QList<QByteArray> ids = found.output.split('\n');
    return found.exitCode == 0 && !ids.isEmpty() ? QString::fromLatin1(ids.first().trimmed()) : QString();
}

QString tst_E2E::FindCompositorWindow()
{
    // weston's output window names no process, and its title only in a
    // property xdotool does not search.
    const Result found = XdoTool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"),
        QStringLiteral("--class"), QStringLiteral("^Weston Compositor$") });
    const QList<QByteArray> ids = found.output.split('\n');
    return found.exitCode == 0 && !ids.isEmpty() ? QString::fromLatin1(ids.first().trimmed()) : QString();
}

void tst_E2E::Activate(const QString &window)
{
    // Once accepted, --sync waits for the window to hold the focus.
    QVERIFY(WaitFor([&] {
        return XdoTool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), window }, 3000).exitCode
            == 0;
    }));
}

void tst_E2E::Click(const QString &window, QPoint pos, int repeat)
{
    QCOMPARE(XdoTool({ QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                         QString::number(pos.x()), QString::number(pos.y()) })
                 .exitCode,
        0);
    // Presses 60 ms apart: the window system makes the second a double click.
    QCOMPARE(XdoTool({ QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(repeat),
                         QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("1") })
                 .exitCode,
        0);
}

void tst_E2E::Key(const QString &keys)
{
    QCOMPARE(XdoTool({ QStringLiteral("key"), keys }).exitCode, 0);
}

Values tst_E2E::Written() const
{
    QFile file(trace_);
    Values values;
    if (!file.open(QIODevice::ReadOnly))
        return values;
    // "<ns> 0x<address> 0x<value>", one write a line; a line still being
    // written has no newline yet.
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 3 && fields[2].size() == 4)
            values.push_back(static_cast<std::uint8_t>(fields[2].mid(2).toUInt(nullptr, 16)));
    }
    return values;
}

void tst_E2E::ExpectWritten(const Values &values)
{
    // As hex bytes, so that a failure reads well.
    auto text = [](const Values &v, std::size_t from) {
        QStringList bytes;
        for (std::size_t i = from; i < v.size(); ++i)
            bytes << QStringLiteral("%1").arg(v[i], 2, 16, QLatin1Char('0'));
        return bytes.join(QLatin1Char(' '));
    };
    const QString expected = text(values, 0);
    WaitFor([&] { return text(Written(), mark_) == expected; });
    QCOMPARE(text(Written(), mark_), expected);
}

QImage tst_E2E::Grab(const QString &window)
{
    const Result shot = Run(import_,
        { QStringLiteral("-display"), display_, QStringLiteral("-window"), window, QStringLiteral("png:-") });
    return QImage::fromData(shot.output, "PNG");
}

void tst_E2E::OpenKeyboardSwitch()
{
    CHECKED(StartProgram());
    QString menu;
    QVERIFY2(WaitFor([&] { return !(menu = FindWindow(QString())).isEmpty(); }), "no main window");
    CHECKED(Activate(menu));
    // The main window's second button opens the keyboard switch.
    CHECKED(Click(menu,
        { TMenuForm::ButtonLeft + TMenuForm::ButtonWidth / 2,
            TMenuForm::FirstButtonTop + TMenuForm::ButtonPitch + TMenuForm::ButtonHeight / 2 }));
    QString kbSwitch;
    QVERIFY2(WaitFor([&] { return !(kbSwitch = FindWindow(QStringLiteral("Keyboard Switch"))).isEmpty(); }),
        "no keyboard switch window");
    CHECKED(Activate(kbSwitch));
    CHECKED(ExpectWritten({ 0, 0 }));
}

void tst_E2E::keyboardSwitchOnTwoLayouts()
{
    QCOMPARE(Run(setxkbmap_, { QStringLiteral("-display"), display_, QStringLiteral("us") }).exitCode, 0);
    CHECKED(OpenKeyboardSwitch());

    // Each key and the pattern it writes; -1: a key that writes nothing, which
    // shows in that the next key's write comes next.
    Values expected { 0, 0 };
    auto press = [&](std::initializer_list<std::pair<const char *, int>> keys) {
        for (const auto &[key, value] : keys) {
            CHECKED(Key(QString::fromLatin1(key)));
            if (value < 0)
                continue;
            expected.push_back(static_cast<std::uint8_t>(value));
            CHECKED(ExpectWritten(expected));
        }
    };
    // US: the digits, Shift+digit, and a keypad digit.
    CHECKED(press({ { "1", 0x01 }, { "shift+2", 0x03 }, { "KP_1", -1 }, { "9", 0xFF }, { "shift+0", 0x00 },
        { "3", 0x04 } }));

    // French: the unshifted row gives & é " ' ( - è _ ç à, the shifted row
    // the digits.
    QCOMPARE(Run(setxkbmap_, { QStringLiteral("-display"), display_, QStringLiteral("fr") }).exitCode, 0);
    CHECKED(press({ { "ampersand", 0x05 }, { "eacute", 0x07 }, { "2", 0x05 }, { "ccedilla", 0xFF },
        { "KP_End", -1 }, { "agrave", 0x00 }, { "8", 0x80 } }));
}

void tst_E2E::OpenProgramFlow()
{
    CHECKED(StartProgram());
    QString menu;
    QVERIFY2(WaitFor([&] { return !(menu = FindWindow(QString())).isEmpty(); }), "no main window");
    CHECKED(Activate(menu));
    Mark();
    CHECKED(Click(menu,
        { TMenuForm::ButtonLeft + TMenuForm::ButtonWidth / 2,
            TMenuForm::FirstButtonTop + TMenuForm::ButtonHeight / 2 }));
    QVERIFY2(WaitFor([&] { return !(flow_ = FindWindow(QStringLiteral("Program Flow"))).isEmpty(); }),
        "no program flow window");
    CHECKED(Activate(flow_));
    CHECKED(ExpectWritten({ 0 }));

    // Where the list lies depends on the menu bar's font: find the first
    // step's first LED on the screen, by the first pixel of the dark LED.
    const QImage led = LoadBitmap(Bitmap::LedOff).convertToFormat(QImage::Format_RGB32);
    auto firstLedPixel = [](const QImage &image) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if ((image.pixel(x, y) | 0xFF000000) == Bitmap::LedOffColour)
                    return QPoint(x, y);
        return QPoint(-1, -1);
    };
    const QPoint inLed = firstLedPixel(led);
    QPoint onScreen(-1, -1);
    QVERIFY2(WaitFor([&] {
        return (onScreen = firstLedPixel(Grab(flow_).convertToFormat(QImage::Format_RGB32))).x() >= 0;
    }),
        "no LED in the program flow window");
    viewport_ = onScreen - inLed - QPoint(TMyList::LedLeft + 1, TMyList::CellTop);
}

namespace {
constexpr int LedMiddle = TMyList::CellTop + 8;
}

QPoint tst_E2E::LedOfStep1(int channel) const
{
    return viewport_ + QPoint(TMyList::LedLeft + 1 + TMyList::LedPitch * (channel - 1) + 7, LedMiddle);
}

QPoint tst_E2E::HoursOfStep1() const
{
    return viewport_ + QPoint(TMyList::TimeLeft + TMyList::EditOffsets[0] + 10, LedMiddle);
}

QPoint tst_E2E::PlayButton() const
{
    // The buttons lie below the list as the window places them.
    return viewport_ + (TProgramFlow::PlayerPanelPos - TProgramFlow::StepListPos) + QPoint(10, 8);
}

void tst_E2E::programFlowDoubleClickAndStopWhilePaused()
{
    CHECKED(OpenProgramFlow());
    // Channel 1 on with one press; channel 2 pressed twice, quickly, stays off.
    CHECKED(Click(flow_, LedOfStep1(1)));
    CHECKED(Click(flow_, LedOfStep1(2), 2));
    // One hour in the first step, typed into its hours editor.
    CHECKED(Click(flow_, HoursOfStep1()));
    CHECKED(Key(QStringLiteral("ctrl+a")));
    CHECKED(Key(QStringLiteral("1")));

    Mark();
    CHECKED(Click(flow_, PlayButton()));
    CHECKED(ExpectWritten({ 0x01 }));
    CHECKED(Click(flow_, PlayButton() + QPoint(20, 0)));
    CHECKED(Click(flow_, PlayButton() + QPoint(40, 0)));
    // Ending a paused run switches the relays off.
    CHECKED(ExpectWritten({ 0x01, 0x00 }));
}

void tst_E2E::endedUnderAWindow_data()
{
    // The window open when the program ends; the signal sent to the
    // program, 0: the X server dies instead.
    QTest::addColumn<OpenWindow>("window");
    QTest::addColumn<int>("signal");
    QTest::newRow("keyboard switch, SIGTERM") << OpenWindow::KeyboardSwitch << SIGTERM;
    QTest::newRow("keyboard switch, SIGHUP") << OpenWindow::KeyboardSwitch << SIGHUP;
    QTest::newRow("keyboard switch, SIGINT") << OpenWindow::KeyboardSwitch << SIGINT;
    QTest::newRow("keyboard switch, SIGQUIT") << OpenWindow::KeyboardSwitch << SIGQUIT;
    QTest::newRow("keyboard switch, X server gone") << OpenWindow::KeyboardSwitch << 0;
    QTest::newRow("playing program, SIGINT") << OpenWindow::PlayingProgram << SIGINT;
    QTest::newRow("paused program, SIGQUIT") << OpenWindow::PausedProgram << SIGQUIT;
    QTest::newRow("playing program, X server gone") << OpenWindow::PlayingProgram << 0;
    QTest::newRow("paused program, X server gone") << OpenWindow::PausedProgram << 0;
}

void tst_E2E::endedUnderAWindow()
{
    // However the program ends, the relays are left as closing the window
    // leaves them: all off, and the program does not crash on the way.
    QFETCH(OpenWindow, window);
    QFETCH(int, signal);
    Values expected;
    if (window == OpenWindow::KeyboardSwitch) {
        CHECKED(OpenKeyboardSwitch());
        Mark();
        CHECKED(Key(QStringLiteral("1")));
        CHECKED(Key(QStringLiteral("2")));
        CHECKED(Key(QStringLiteral("3")));
        expected = { 0x01, 0x03, 0x07 };
        CHECKED(ExpectWritten(expected));
    } else {
        CHECKED(OpenProgramFlow());
        CHECKED(Click(flow_, LedOfStep1(3)));
        CHECKED(Click(flow_, HoursOfStep1()));
        CHECKED(Key(QStringLiteral("ctrl+a")));
        CHECKED(Key(QStringLiteral("1")));
        Mark();
        CHECKED(Click(flow_, PlayButton()));
        expected = { 0x04 };
        CHECKED(ExpectWritten(expected));
        if (window == OpenWindow::PausedProgram) {
            // Paused once the pause button is drawn pressed.
            const QPoint pause = PlayButton() + QPoint(20, 0);
            const QRect drawn(pause - QPoint(8, 6), QSize(16, 12));
            const QImage up = Grab(flow_).copy(drawn);
            CHECKED(Click(flow_, pause));
            QVERIFY2(
                WaitFor([&] { return Grab(flow_).copy(drawn) != up; }), "the pause button did not go down");
        }
    }
    if (signal)
        QCOMPARE(::kill(static_cast<pid_t>(program_->processId()), signal), 0);
    else
        session_->KillServer();
    QVERIFY2(program_->waitForFinished(Timeout), "the program did not end");
    QCOMPARE(program_->exitStatus(), QProcess::NormalExit);
    expected.push_back(0x00);
    CHECKED(ExpectWritten(expected));
}

QString tst_E2E::StartCompositor()
{
    const QString weston = QStandardPaths::findExecutable(QStringLiteral("weston"));
    if (weston.isEmpty())
        return QStringLiteral("weston is missing: install the Debian packages weston and qt6-wayland "
                              "(scripts/deps.sh)");
    compositor_ = std::make_unique<QProcess>();
    compositor_->setProcessEnvironment(env_);
    const QString log = home_->filePath(QStringLiteral("weston.log"));
    compositor_->setStandardOutputFile(log);
    compositor_->setStandardErrorFile(log);
    StartChild(*compositor_, weston,
        { QStringLiteral("--backend=x11-backend.so"), QStringLiteral("--socket=wayland-zrl8"),
            QStringLiteral("--width=1024"), QStringLiteral("--height=768"),
            QStringLiteral("--idle-time=0") });
    QString output;
    const bool started = WaitFor([&] {
        if (compositor_->state() == QProcess::NotRunning)
            return false;
        output = FindCompositorWindow();
        return QFile::exists(home_->filePath(QStringLiteral("wayland-zrl8"))) && !output.isEmpty();
    });
    if (!started)
        return QStringLiteral("weston did not start here: ")
            + QString::fromLocal8Bit(ReadAll(log).right(400));
    Activate(output);
    return {};
}

int tst_E2E::Count(const char *message) const
{
    return static_cast<int>(stderr_.count(message));
}

QString tst_E2E::KeyboardSurface(qsizetype *since) const
{
    const QString log = QString::fromLatin1(stderr_);
    QRegularExpressionMatch last;
    for (const QRegularExpressionMatch &match : KeyboardEnter.globalMatch(log))
        last = match;
    if (since)
        *since = last.capturedEnd();
    return last.captured(1);
}

void tst_E2E::WaitForKeyboard(const QString &notOn)
{
    // The program takes a new keyboard focus only after a round trip to the
    // compositor, and a key that comes before finds no focus in it yet. The
    // first frame drawn after the enter, of whichever window, comes after that
    // round trip; the window that got the focus may wait for its own frame.
    QVERIFY2(WaitFor([&] {
        qsizetype since = 0;
        const QString surface = KeyboardSurface(&since);
        return !surface.isEmpty() && surface != notOn && stderr_.indexOf(".commit()", since) > 0;
    }),
        "no window took the keyboard");
}

void tst_E2E::Maximise()
{
    // Each maximise is answered by asking back for the normal state, and the
    // compositor's answer to that is taken: the program lives on.
    const int count = Count("unset_maximized()") + 1;
    CHECKED(Key(QStringLiteral("super+shift+m")));
    QVERIFY2(WaitFor([&] {
        if (program_->state() != QProcess::Running)
            return true;
        const qsizetype unset = stderr_.lastIndexOf("unset_maximized()");
        return Count("unset_maximized()") >= count && stderr_.indexOf("ack_configure", unset) > 0;
    }),
        "the maximised window did not go back to normal");
    QVERIFY2(program_->state() == QProcess::Running, stderr_.right(400).constData());
}

void tst_E2E::maximisedUnderWayland()
{
    // weston, nested in the test's X server, maximises any window on its
    // key binding, fixed size or not; a window that kept its size then broke
    // the protocol and the program died with the relays on.
    if (const QString why = StartCompositor(); !why.isEmpty())
        QSKIP(qPrintable(why));
    CHECKED(StartProgram(QStringLiteral("wayland")));
    // The main window is up once it has the keyboard.
    CHECKED(WaitForKeyboard());
    CHECKED(Maximise());
    // The focus is on the first button; the second opens the keyboard switch.
    const QString menu = KeyboardSurface();
    CHECKED(Key(QStringLiteral("Tab")));
    CHECKED(Key(QStringLiteral("space")));
    CHECKED(ExpectWritten({ 0, 0 }));
    // The switch writes its zero before its window is up; a digit typed
    // before that lands in the main window.
    CHECKED(WaitForKeyboard(menu));
    CHECKED(Key(QStringLiteral("1")));
    CHECKED(Key(QStringLiteral("2")));
    CHECKED(ExpectWritten({ 0, 0, 0x01, 0x03 }));
    CHECKED(Maximise());
    // Still switching, and the maximise wrote nothing.
    CHECKED(Key(QStringLiteral("3")));
    CHECKED(ExpectWritten({ 0, 0, 0x01, 0x03, 0x07 }));
    QVERIFY2(!stderr_.contains("Protocol error"), stderr_.right(400).constData());
}

void tst_E2E::messageBoxMaximisedUnderWayland_data()
{
    // The keys that bring a box up over the program flow window, the box's
    // caption, and the key that answers it.
    QTest::addColumn<QStringList>("open");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("answer");
    // The focus is on the step list; backwards from it the buttons come
    // bottom up, Paste, disabled, left out.
    QTest::newRow("Info") << (QStringList(6, QStringLiteral("shift+Tab")) << QStringLiteral("space"))
                          << QStringLiteral("About the program flow") << QStringLiteral("Return");
    // A step added with Add, four buttons up, then New: the window asks first.
    QTest::newRow("Save changes?") << (QStringList(4, QStringLiteral("shift+Tab"))
        << QStringLiteral("space") << QStringLiteral("ctrl+n"))
                                   << QStringLiteral("Program Flow") << QStringLiteral("n");
}

void tst_E2E::messageBoxMaximisedUnderWayland()
{
    // A message box fixes its own size whenever its layout changes, also
    // while the compositor has it maximised.
    QFETCH(QStringList, open);
    QFETCH(QString, caption);
    QFETCH(QString, answer);
    if (const QString why = StartCompositor(); !why.isEmpty())
        QSKIP(qPrintable(why));
    CHECKED(StartProgram(QStringLiteral("wayland")));
    CHECKED(WaitForKeyboard());
    // The focus is on the first button, which opens the program flow window.
    const QString menu = KeyboardSurface();
    CHECKED(Key(QStringLiteral("space")));
    CHECKED(ExpectWritten({ 0 }));
    CHECKED(WaitForKeyboard(menu));
    const QString flow = KeyboardSurface();
    const QByteArray title = "set_title(\"" + caption.toUtf8() + "\")";
    const int titles = Count(title.constData());
    for (const QString &key : open) {
        // Each key is taken, and drawn, before the next comes.
        const qsizetype from = stderr_.size();
        CHECKED(Key(key));
        QVERIFY2(WaitFor([&] { return stderr_.indexOf("commit()", from) >= 0; }), qPrintable(key));
    }
    QVERIFY2(WaitFor([&] { return Count(title.constData()) > titles; }), "no message box");
    CHECKED(WaitForKeyboard(flow));
    const QString box = KeyboardSurface();
    CHECKED(Maximise());
    CHECKED(Maximise());
    CHECKED(Key(answer));
    QVERIFY2(WaitFor([&] { return KeyboardSurface() != box || program_->state() != QProcess::Running; }),
        "the box did not close");
    QVERIFY2(program_->state() == QProcess::Running, stderr_.right(400).constData());
    QVERIFY2(!stderr_.contains("Protocol error"), stderr_.right(400).constData());
}

QTEST_MAIN(tst_E2E)
#include "tst_e2e.moc"
