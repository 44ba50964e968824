#pragma once

// An X server and a window manager of a test's own: Debian's Xvfb on a
// display it picks itself, and openbox managing its screen. Both die with
// the test process, whatever becomes of it.

#include "ProgramRun.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

class XSession {
public:
    // Empty when the session runs; else why it could not start.
    // serverOptions go to Xvfb after its screen.
    QString Start(const QStringList &serverOptions = {})
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (xvfb.isEmpty() || openbox.isEmpty())
            return QStringLiteral("Xvfb and openbox are needed: run scripts/deps.sh");
        // Xvfb picks a free display and writes its number once it accepts clients.
        DieWithTest(server_);
        server_.start(xvfb,
            QStringList { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                QStringLiteral("tcp") }
                + serverOptions);
        QByteArray number;
        while (!number.contains('\n') && server_.waitForReadyRead(20000))
            number += server_.readAllStandardOutput();
        if (!number.contains('\n'))
            return QStringLiteral("Xvfb did not start: ")
                + QString::fromLocal8Bit(server_.readAllStandardError());
        display_ = QStringLiteral(":") + QString::fromLatin1(number.trimmed());

        // A window mapped while the window manager is still taking over the
        // screen can get lost: openbox runs its start-up command once it
        // manages the screen, and the session is ready only then.
        const QString ready = dir_.filePath(QStringLiteral("ready"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display_);
        environment.insert(QStringLiteral("HOME"), dir_.path());
        manager_.setProcessEnvironment(environment);
        manager_.setStandardOutputFile(QProcess::nullDevice());
        DieWithTest(manager_);
        manager_.start(openbox,
            { QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
                QStringLiteral("touch ") + ready });
        QDeadlineTimer deadline(20000);
        while (!QFile::exists(ready) && !deadline.hasExpired())
            manager_.waitForFinished(50);
        if (!QFile::exists(ready))
            return QStringLiteral("openbox did not start");
        return {};
    }

    ~XSession()
    {
        for (QProcess *process : { &manager_, &server_ })
            StopProcess(*process);
    }

    QString Display() const { return display_; }

    // The window manager's process, for tests that load it.
    qint64 ManagerPid() const { return manager_.processId(); }

    // Ends the X server at once, as a crash would: its clients find out by
    // themselves.
    void KillServer()
    {
        server_.kill();
        server_.waitForFinished(5000);
    }

private:
    QTemporaryDir dir_;
    QProcess server_;
    QProcess manager_;
    QString display_;
};
