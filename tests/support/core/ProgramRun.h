#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

// The built program run to its end, in dir, with its settings kept there
// too; what it printed and how it ended. A run that does not end within 30 s
// gives code -1.
struct ProgramRun {
    int code = -1;
    QString out;
    QString err;
};

inline ProgramRun RunProgram(const QString &dir, const QStringList &args,
    const std::vector<std::pair<QString, QString>> &environment = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir);
    for (const auto &[name, value] : environment)
        env.insert(name, value);
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(dir);
    process.start(QStringLiteral(ZRL8_RUNTIME_DIR "/zrl8"), args);
    if (!process.waitForFinished(30'000))
        return {};
    return { process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
        QString::fromUtf8(process.readAllStandardError()) };
}
