#include "shell/Startup.h"

#include "core/ExecutablePath.h"
#include "core/port/SmallPort.h"
#include "shell/core/Language.h"
#include "shell/main_window.h"

#include <QApplication>
#include <QFont>
#include <QMessageBox>
#include <QTimer>

namespace {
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
    SetPortEventHandler(ShowPortEvent);
    const QString picture = DataFilePath(QStringLiteral("varnik.jpg"));
    MenuForm = new TMenuForm(picture);
    if (!MenuForm->PictureError().isEmpty()) {
        // The reason names the file and what is wrong with it.
        QMessageBox::critical(nullptr, QStringLiteral("ZRL 8"), MenuForm->PictureError());
        SetPortEventHandler({});
        return 1;
    }
    MenuForm->show();
    if (shown)
        QTimer::singleShot(0, MenuForm, [&shown] { shown(MenuForm); });
    const int status = app.exec();
    SetPortEventHandler({});
    delete MenuForm;
    MenuForm = nullptr;
    return status;
}
