#pragma once

// The one way the tests run the built program as its own process.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <csignal>
#include <sys/prctl.h>
#include <utility>
#include <vector>

inline QString ProgramPath()
{
    return QStringLiteral(ZRL8_RUNTIME_DIR "/zrl8");
}

// The environment of a run that keeps its settings, state and home in dir, so
// that nothing of the user's own reaches the test; extra goes on top.
inline QProcessEnvironment ProgramEnvironment(
    const QString &dir, const std::vector<std::pair<QString, QString>> &extra = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir);
    env.insert(QStringLiteral("HOME"), dir);
    env.insert(QStringLiteral("XDG_STATE_HOME"), dir + QStringLiteral("/state"));
    env.remove(QStringLiteral("STATE_DIRECTORY"));
    for (const auto &[name, value] : extra)
        env.insert(name, value);
    return env;
}

// The same, with the relays written to the trace file at trace.
inline QProcessEnvironment TracedProgramEnvironment(const QString &dir, const QString &trace)
{
    return ProgramEnvironment(
        dir, { { QStringLiteral("ZRL8_PORT_DRIVER"), QStringLiteral("trace:") + trace } });
}

inline void StartProgram(
    QProcess &process, const QString &dir, const QStringList &args, const QProcessEnvironment &env)
{
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(dir);
    process.start(ProgramPath(), args);
}

// A process started from now on ends with the test's process, whatever
// becomes of that.
inline void DieWithTest(QProcess &process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

// Ends a process that still runs: asked first, killed after five seconds.
inline void StopProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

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
    StartProgram(process, dir, args, ProgramEnvironment(dir, environment));
    if (!process.waitForFinished(30'000)) {
        StopProcess(process);
        return {};
    }
    return { process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
        QString::fromUtf8(process.readAllStandardError()) };
}

// One verb run to its end in dir, as RunProgram runs it.
inline ProgramRun RunVerb(const QString &dir, const QString &verb, const QStringList &args)
{
    return RunProgram(dir, QStringList { verb } + args);
}

// The same for a run meant to succeed: where it fails, what it printed on
// stderr goes to the test's log, beside the comparison that fails next.
inline ProgramRun RunVerbOk(const QString &dir, const QString &verb, const QStringList &args)
{
    ProgramRun run = RunVerb(dir, verb, args);
    if (run.code != 0)
        qWarning("%s", qPrintable(run.err));
    return run;
}
