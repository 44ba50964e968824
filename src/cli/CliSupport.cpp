/*
 * Gives the command line verbs their common ground: log lines on stderr, loading of program and
 * schedule files, the port options, and opening and flushing the output port. A verb adds the port
 * options to its parser, applies them, which rereads the settings, and only then opens the port,
 * because opening takes address and driver from those settings. At the end EndService flushes the
 * last pattern, takes the board event handler away and logs the stop. Board events may arrive on
 * driver threads, so stderr and the listener each have a mutex.
 */
#include "cli/CliSupport.h"

#include "output/core/OwnedPort.h"
#include "output/core/PrinterPort.h"
#include "output/core/RegConfig.h"
#include "progflow/core/AblFormat.h"
#include "swclock/core/ExtrasFile.h"
#include "swclock/core/SwClockFile.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QRegularExpression>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {
const QString PortOption = QStringLiteral("port");
const QString DriverOption = QStringLiteral("driver");
const QString ActiveLowOption = QStringLiteral("active-low");
// How long a verb waits at its end for the last pattern to reach a board.
constexpr auto FlushTimeout = std::chrono::seconds(5);

std::mutex &StderrMutex()
{
    static std::mutex m;
    return m;
}

std::atomic<bool> ServiceLogBegun { false };

// Matches the opening that LogTime writes. PrintError uses it twice: to avoid a second stamp, and
// to rate a stamped line without a priority as information rather than an error.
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
    return LogPriority::Critical;
}

void QtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // As Qt's own handler words it: the category where it is not the default one.
    const QLatin1String category(context.category ? context.category : "default");
    PrintError(category == QLatin1String("default") ? message : category + QStringLiteral(": ") + message,
        QtMessagePriority(type));
}

// The driver's message names the board already.
QString EventLine(const PortEvent &event)
{
    if (!event.message.empty())
        return QString::fromStdString(event.message);
    const char *what = event.kind == PortEvent::Kind::Lost ? "lost"
        : event.kind == PortEvent::Kind::Restored          ? "back"
                                                           : "shows another state";
    return QStringLiteral("relay board %1 %2").arg(QString::fromStdString(event.board), QLatin1String(what));
}

QString Channels(std::uint8_t bits)
{
    QStringList list;
    for (int c = 0; c < ChannelCount; ++c) {
        if (bits & (1u << c))
            list << QString::number(c + 1);
    }
    return list.join(QLatin1Char(' '));
}
} // namespace

// The stamp is put on here, so PrintError leaves the first line as it is, also after
// BeginServiceLog.
void LogLine(const QString &text, LogPriority priority)
{
    PrintError(QStringLiteral("%1 %2").arg(LogTime(), text), priority);
}

// A signal of 0 means that none was received. Signal 15 reads "on SIGTERM", and a number without a
// name reads "on SIG?".
void LogStopped(const QString &verb, int signal, int exitCode)
{
    QString text = QStringLiteral("zrl8 %1 stopped").arg(verb);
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

QString SwitchingLine(const QString &when, const QString &what, std::uint8_t before, std::uint8_t after)
{
    QString line = when;
    if (!what.isEmpty())
        line += QLatin1Char(' ') + what;
    line += QStringLiteral(" 0x%1").arg(after, 2, 16, QLatin1Char('0'));
    // From 0x05 to 0x06, bit 1 is new and bit 0 is gone, so the line ends in "0x06 on 2 off 1".
    const std::uint8_t on = after & ~before;
    const std::uint8_t off = before & ~after;
    if (on)
        line += QStringLiteral(" on ") + Channels(on);
    if (off)
        line += QStringLiteral(" off ") + Channels(off);
    if (!on && !off)
        line += QStringLiteral(" unchanged");
    return line;
}

void PrintError(const QString &line, std::optional<LogPriority> priority)
{
    // Read once: the journal's stream does not change under a running process.
    static const bool journal = !qEnvironmentVariableIsEmpty("JOURNAL_STREAM");
    const LogPriority level
        = priority.value_or(StartsWithTime(line) ? LogPriority::Info : LogPriority::Error);
    // The journal takes a leading number in angle brackets as the priority of the line and drops
    // it from the text.
    const QByteArray mark = journal ? '<' + QByteArray::number(static_cast<int>(level)) + '>' : QByteArray();
    const bool timed = ServiceLogBegun.load();
    QByteArray bytes;
    // Every line of a message is an entry of its own in the journal.
    for (const QString &part : line.split(QLatin1Char('\n'))) {
        bytes += mark;
        if (timed && !StartsWithTime(part))
            bytes += (LogTime() + QLatin1Char(' ')).toLocal8Bit();
        bytes += part.toLocal8Bit() + '\n';
    }
    // Board events are logged from driver threads.
    std::lock_guard lock(StderrMutex());
    // The bytes are complete before the lock is taken and go out in one call, so the lines of one
    // message stay together and the lock is held only briefly.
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

void InstallQtLogHandler()
{
    qInstallMessageHandler(QtMessage);
}

// On failure returns nothing and puts the file name and the reason into error, which must not be
// null; on success error stays untouched.
std::optional<std::vector<ProgramStep>> LoadProgramFile(const QString &fileName, QString *error)
{
    AblRead read = ReadAblFile(fileName);
    if (read.Error != AblError::None) {
        *error = QStringLiteral("%1: %2").arg(fileName, read.Reason);
        return std::nullopt;
    }
    // A file of nothing but the mark reads without an error and has no steps, so it has to be
    // refused here.
    if (read.Steps.empty()) {
        *error = QStringLiteral("%1: the program has no steps").arg(fileName);
        return std::nullopt;
    }
    return std::move(read.Steps);
}

std::optional<SwitchTable> LoadScheduleFile(const QString &fileName, QString *error)
{
    const LimitedRead read = ReadSwitchTimFile(fileName);
    // DecodeSwitchTim makes a valid table out of any bytes, so a short or empty file has to be
    // caught before it; otherwise the clock would run a schedule the file does not hold.
    QString reason = read.Failure == ReadFailure::None ? SwitchTimShortcoming(read.Bytes) : read.Reason;
    if (!reason.isEmpty()) {
        *error = QStringLiteral("%1: %2").arg(fileName, reason);
        return std::nullopt;
    }
    return DecodeSwitchTim(read.Bytes);
}

std::optional<ClockFiles> LoadClockFiles(const QString &fileName, QString *error)
{
    auto table = LoadScheduleFile(fileName, error);
    if (!table)
        return std::nullopt;
    // Either both files load or the caller gets nothing: a clock without its extras would not
    // switch as planned.
    auto extras = ReadClockExtrasFile(ExtrasFileFor(fileName), error);
    if (!extras)
        return std::nullopt;
    return ClockFiles { std::move(*table), std::move(*extras) };
}

// Parts with a count of zero are left out, as in "2 sun points, random on 1 channel"; no extras at
// all give an empty string.
QString ExtrasSummary(const ClockExtras &extras)
{
    QStringList parts;
    const auto count = [&parts](qsizetype n, const char *one, const char *many) {
        if (n > 0)
            parts << QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
    };
    count(extras.Sun.size(), "sun point", "sun points");
    count(extras.Holidays.size(), "holiday", "holidays");
    const int shifted = extras.ShiftedChannels();
    if (shifted > 0)
        parts << QStringLiteral("random on %1 %2")
                     .arg(shifted)
                     .arg(QLatin1String(shifted == 1 ? "channel" : "channels"));
    return parts.join(QStringLiteral(", "));
}

// The parser lists a name once for every time the option was given, so meeting a name again means
// a repeat. The result carries its dashes, ready for a message; an empty string means no repeat.
QString RepeatedOption(const QCommandLineParser &parser)
{
    QStringList seen;
    for (const QString &name : parser.optionNames()) {
        if (seen.contains(name))
            return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        seen << name;
    }
    return QString();
}

void AddPortOption(QCommandLineParser &parser)
{
    parser.addOption(QCommandLineOption(PortOption, QStringLiteral("lpt1 or lpt2"), QStringLiteral("PORT")));
    parser.addOption(
        QCommandLineOption(DriverOption, QStringLiteral("the port driver"), QStringLiteral("DRIVER")));
    parser.addOption(QCommandLineOption(ActiveLowOption, QStringLiteral("invert the byte")));
}

std::optional<PortChoice> ReadPortOptions(const QCommandLineParser &parser, QString *error)
{
    PortChoice choice;
    if (parser.isSet(DriverOption)) {
        const QString value = parser.value(DriverOption);
        // The reason names the string already.
        const std::string problem
            = value.isEmpty() ? std::string("driver \"\": empty") : DriverStringError(value.toStdString());
        if (!problem.empty()) {
            *error = QStringLiteral("--driver: %1").arg(QString::fromStdString(problem));
            return std::nullopt;
        }
        choice.driver = value.toStdString();
    }
    // Without the option the settings file decides.
    if (parser.isSet(ActiveLowOption))
        choice.activeLow = true;
    if (parser.isSet(PortOption)) {
        // Compared in lower case, so LPT1 is accepted too, while the error quotes what was typed.
        // The choice counts ports from 0: lpt2 becomes 1.
        const QString value = parser.value(PortOption).toLower();
        if (value == QLatin1String("lpt1"))
            choice.lptPort = 0;
        else if (value == QLatin1String("lpt2"))
            choice.lptPort = 1;
        else {
            *error = QStringLiteral("--port takes lpt1 or lpt2, not '%1'").arg(parser.value(PortOption));
            return std::nullopt;
        }
    }
    return choice;
}

void ApplyPortChoice(const PortChoice &choice)
{
    SetProcessPortChoice(choice);
    // The runners read the setting again when they are made, as the
    // desktop program's Play does; the choice keeps --port in force then.
    ReadConfig();
}

bool ApplyPortOption(const QCommandLineParser &parser, QString *error)
{
    const auto choice = ReadPortOptions(parser, error);
    if (!choice)
        return false;
    ApplyPortChoice(*choice);
    return true;
}

namespace {
std::mutex &ListenerMutex()
{
    static std::mutex m;
    return m;
}

std::function<void(const PortEvent &)> &Listener()
{
    static std::function<void(const PortEvent &)> listener;
    return listener;
}
} // namespace

void SetPortEventListener(std::function<void(const PortEvent &)> listener)
{
    std::lock_guard lock(ListenerMutex());
    Listener() = std::move(listener);
}

bool OpenVerbPort(const QString &verb)
{
    // Set before the port is opened, so that events during the opening are logged too.
    SetPortEventHandler([](const PortEvent &event) {
        LogLine(EventLine(event),
            event.kind == PortEvent::Kind::Restored ? LogPriority::Notice : LogPriority::Warning);
        // The listener runs with the mutex held, so it must not call SetPortEventListener, which
        // would lock the same mutex again. In return, once that function has come back, the former
        // listener is no longer running.
        std::lock_guard lock(ListenerMutex());
        if (Listener())
            Listener()(event);
    });
    const PortOpening opening = InstallOwnedOutputPort(OutputAddress(Config->LptPort), PortDriverSetting());
    if (opening.Outcome == PortOpening::Result::Opened)
        return true;
    PrintError(QStringLiteral("zrl8 %1: %2").arg(verb, opening.Text));
    return false;
}

bool FlushVerbPort(const QString &verb)
{
    // With no open port there is nothing to deliver, which counts as a success.
    if (!SmallPort || !SmallPort->Opened())
        return true;
    // A board that failed is tried again all through the wait; why it failed
    // is logged already.
    if (SmallPort->Flush(FlushTimeout))
        return true;
    PrintError(QStringLiteral("zrl8 %1: the last pattern did not reach %2 within %3 s")
                   .arg(verb, QString::fromStdString(PortDriverSetting()))
                   .arg(std::chrono::seconds(FlushTimeout).count()));
    return false;
}

// The static is set by the first call, which does the waiting; later calls return its result at
// once, whatever verb they name.
bool FlushVerbPortAtEnd(const QString &verb)
{
    // A board that does not answer would hold a second wait as long again.
    static const bool flushed = FlushVerbPort(verb);
    return flushed;
}

// The flush stands first in the condition so that it runs whatever the code and signal are. If it
// fails, a verb that ended by itself with ExitOk gets ExitFailure, while one stopped by signal 15
// keeps ExitOk; another code is passed on as it is.
int EndService(const QString &verb, int signal, int code)
{
    // A stop asked for is a success (the service manager must not start again
    // what it was told to stop), whether or not the board took the last pattern.
    if (!FlushVerbPortAtEnd(verb) && code == ExitOk && signal == 0)
        code = ExitFailure;
    // Kept until after the flush, so that board failures during the wait are still logged.
    SetPortEventHandler({});
    LogStopped(verb, signal, code);
    return code;
}
