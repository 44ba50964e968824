#include "shell/Startup.h"

#include "platform/ExecutablePath.h"
#include "shell/Language.h"
#include "shell/main_window.h"

#include <QApplication>
#include <QFont>
#include <QMessageBox>
#include <QTimer>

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
    const QString picture = DataFilePath(QStringLiteral("varnik.jpg"));
    MenuForm = new TMenuForm(picture);
    if (!MenuForm->PictureError().isEmpty()) {
        // The reason names the file and what is wrong with it.
        QMessageBox::critical(nullptr, QStringLiteral("ZRL 8"), MenuForm->PictureError());
        return 1;
    }
    MenuForm->show();
    if (shown)
        QTimer::singleShot(0, MenuForm, [&shown] { shown(MenuForm); });
    const int status = app.exec();
    delete MenuForm;
    MenuForm = nullptr;
    return status;
}
