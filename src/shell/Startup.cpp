#include "shell/Startup.h"

#include "core/AbruptEnd.h"
#include "core/ExecutablePath.h"
#include "core/port/SmallPort.h"
#include "shell/core/Language.h"
#include "shell/main_window.h"
#include "widgets/WindowGeometry.h"

#include <QApplication>
#include <QFont>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {
int signalPipe[2] = { -1, -1 };

void NoteSignal(int number)
{
    const auto byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// A session that logs out, a service manager that stops the program, Ctrl+C
// or Ctrl+\ in the terminal it was started from: each ends the program as
// quitting does, never by the default action, which would leave the relays as
// they are. Every event loop ends, the open window's own modal loop among
// them, so the window closes through its destructor, which leaves the relays
// as its closing does.
constexpr int EndingSignals[] = { SIGTERM, SIGHUP, SIGINT, SIGQUIT };

// A handler may do next to nothing, so it only wakes the event loop through a
// pipe.
void EndOnSignals(QApplication &app)
{
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        unsigned char number = 0;
        while (::read(signalPipe[0], &number, 1) == 1) { }
        QCoreApplication::exit(128 + number);
    });
    struct sigaction action { };
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : EndingSignals)
        ::sigaction(number, &action, nullptr);
}

// A relay board that fails or disagrees is shown once per event, over the
// window in use, without a modal loop: a run goes on while the box is up.
void ShowPortEvent(const PortEvent &event)
{
    if (event.kind == PortEvent::Kind::Restored)
        return;
    const QString text = QString::fromStdString(event.message);
    QMetaObject::invokeMethod(
        qApp,
        [text] {
            QWidget *over = QApplication::activeModalWidget();
            if (!over)
                over = QApplication::activeWindow();
            auto *box
                = new QMessageBox(QMessageBox::Warning, QStringLiteral("ZRL 8"), text, QMessageBox::Ok, over);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setWindowModality(Qt::NonModal);
            box->show();
            box->raise();
            box->activateWindow();
        },
        Qt::QueuedConnection);
}
} // namespace

void UseProgramFont()
{
    // The fixed layouts are drawn for a small 8-point face.
    QFont font = QApplication::font();
    font.setPointSize(8);
    QApplication::setFont(font);
}

int StartProgram(int argc, char **argv, const std::function<void(QWidget *)> &shown)
{
    LoadLanguage(DataFilePath(QStringLiteral("english.lng")));

    QApplication app(argc, argv);
    UseProgramFont();
    KeepWindowsNormal();
    SetPortEventHandler(ShowPortEvent);
    const QString picture = DataFilePath(QStringLiteral("varnik.jpg"));
    MenuForm = new TMenuForm(picture);
    if (!MenuForm->PictureError().isEmpty()) {
        // The reason names the file and what is wrong with it.
        QMessageBox::critical(nullptr, QStringLiteral("ZRL 8"), MenuForm->PictureError());
        SetPortEventHandler({});
        return 1;
    }
    EndOnSignals(app);
    // Qt's X client ends the process with exit() when the X server goes
    // away, past every window's closing: the open window's relay action
    // runs from here instead.
    std::atexit(RunAbruptEndActions);
    MenuForm->show();
    if (shown)
        QTimer::singleShot(0, MenuForm, [&shown] { shown(MenuForm); });
    const int status = app.exec();
    SetPortEventHandler({});
    delete MenuForm;
    MenuForm = nullptr;
    return status;
}
