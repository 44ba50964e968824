/*
 * Formats log lines and writes them to stderr, with a priority mark for the journal and, once
 * BeginServiceLog has run, a time where a line lacks one. LogLine, LogStopped and the Qt message
 * handler all end in PrintError, which alone takes the stderr mutex. PrintOut is the plain way to
 * stdout and adds neither mark nor time.
 */
#include "cli/VerbLog.h"

#include "cli/ExitStatus.h"

#include <QDateTime>
#include <QRegularExpression>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {
// A function static, made on first use, so that logging works even while other statics are still
// being set up.
std::mutex &StderrMutex()
{
    static std::mutex m;
    return m;
}

std::atomic<bool> ServiceLogBegun { false };

// Tests the start alone, through the hour's colon, which is enough to tell a line that brings its
// own time.
bool StartsWithTime(const QString &line)
{
    static const QRegularExpression timed(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:"));
    return timed.match(line).hasMatch();
}

LogPriority QtMessagePriority(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return LogPriority::Debug;
    case QtInfoMsg:
        return LogPriority::Info;
    case QtWarningMsg:
        return LogPriority::Warning;
    case QtCriticalMsg:
        return LogPriority::Error;
    case QtFatalMsg:
        break;
    }
    // Fatal messages come here, as does a type the switch does not know.
    return LogPriority::Critical;
}

void QtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // As Qt's own handler words it: the category where it is not the default one.
    const QLatin1String category(context.category ? context.category : "default");
    PrintError(category == QLatin1String("default") ? message : category + QStringLiteral(": ") + message,
        QtMessagePriority(type));
}
} // namespace

void LogLine(const QString &text, LogPriority priority)
{
    PrintError(QStringLiteral("%1 %2").arg(LogTime(), text), priority);
}

void LogStopped(const QString &verb, int signal, int exitCode)
{
    QString text = QStringLiteral("zrl8 %1 stopped").arg(verb);
    // sigabbrev_np gives the name without SIG, "TERM" for SIGTERM, and null for a number it does
    // not know.
    if (signal > 0)
        text += QStringLiteral(" on SIG%1")
                    .arg(QString::fromLocal8Bit(sigabbrev_np(signal) ? sigabbrev_np(signal) : "?"));
    if (exitCode != ExitOk)
        text += QStringLiteral(" with status %1").arg(exitCode);
    LogLine(text, exitCode == ExitOk ? LogPriority::Notice : LogPriority::Error);
}

QString LogTime()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

void PrintError(const QString &line, std::optional<LogPriority> priority)
{
    // Read once: the journal's stream does not change under a running process.
    static const bool journal = !qEnvironmentVariableIsEmpty("JOURNAL_STREAM");
    // Without a given priority, a line that starts with a time passes as a log entry, and other
    // text as an error.
    const LogPriority level
        = priority.value_or(StartsWithTime(line) ? LogPriority::Info : LogPriority::Error);
    const QByteArray mark = journal ? '<' + QByteArray::number(static_cast<int>(level)) + '>' : QByteArray();
    const bool timed = ServiceLogBegun.load();
    QByteArray bytes;
    // Every line of a message is an entry of its own in the journal.
    for (const QString &part : line.split(QLatin1Char('\n'))) {
        // The mark goes before the time, since the journal looks for it at the start of a line.
        bytes += mark;
        // Lines from LogLine carry their time already; the further lines of a longer message get
        // one here.
        if (timed && !StartsWithTime(part))
            bytes += (LogTime() + QLatin1Char(' ')).toLocal8Bit();
        bytes += part.toLocal8Bit() + '\n';
    }
    // Board events are logged from driver threads.
    std::lock_guard lock(StderrMutex());
    // The whole message goes out in one call under the lock, so the lines of two threads do not
    // mix.
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

void PrintOut(const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void BeginServiceLog()
{
    ServiceLogBegun = true;
}

// Replaces Qt's handler for the whole process, so that Qt's messages get the same marks and times
// as the program's own.
void InstallQtLogHandler()
{
    qInstallMessageHandler(QtMessage);
}
