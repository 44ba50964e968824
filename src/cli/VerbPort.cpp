#include "cli/VerbPort.h"

#include "cli/ExitStatus.h"
#include "cli/VerbLog.h"
#include "core/port/SmallPort.h"
#include "output/core/OwnedPort.h"
#include "output/core/PrinterPort.h"
#include "output/core/RegConfig.h"

#include <chrono>
#include <mutex>

namespace {
// How long a verb waits at its end for the last pattern to reach a board.
constexpr auto FlushTimeout = std::chrono::seconds(5);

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
    SetPortEventHandler([](const PortEvent &event) {
        LogLine(EventLine(event),
            event.kind == PortEvent::Kind::Restored ? LogPriority::Notice : LogPriority::Warning);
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

bool FlushVerbPortAtEnd(const QString &verb)
{
    // A board that does not answer would hold a second wait as long again.
    static const bool flushed = FlushVerbPort(verb);
    return flushed;
}

int EndService(const QString &verb, int signal, int code)
{
    // A stop asked for is a success (the service manager must not start again
    // what it was told to stop), whether or not the board took the last pattern.
    if (!FlushVerbPortAtEnd(verb) && code == ExitOk && signal == 0)
        code = ExitFailure;
    SetPortEventHandler({});
    LogStopped(verb, signal, code);
    return code;
}
