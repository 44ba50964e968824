/*
 * Runs the relays as a service that takes commands over MQTT and can also follow a switching
 * clock. RunServe parses the command line, starts a TServeService and stays in the Qt event loop
 * until a signal or a bridge failure ends it. Commands and clock switches meet in TServeRelays,
 * which holds the current pattern, writes it to the port and reports changes by signals.
 * TServeClock works through the switch table second by second and re-arms its own timer. In Start
 * the bridge must be running before the port is touched.
 */
#include "remote/Serve.h"

#include "output/PrinterPort.h"
#include "output/RegConfig.h"
#include "swclock/SwClockFile.h"
#include "swclock/SwPlayerThread.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSysInfo>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// 1 means that the service could not start or that its bridge failed, 2 that the command line was
// wrong.
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

// Bit 0 is channel 1: 0x05 gives "1,3", and no channel at all gives "-".
QString ChannelList(std::uint8_t channels)
{
    QStringList numbers;
    for (int c = 0; c < ChannelCount; ++c) {
        if (channels & (1u << c))
            numbers << QString::number(c + 1);
    }
    return numbers.isEmpty() ? QStringLiteral("-") : numbers.join(QLatin1Char(','));
}

void PrintLine(const QString &line)
{
    std::fprintf(stderr, "zrl8: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}
} // namespace

QString ServeUsage()
{
    return QStringLiteral(
        "Usage: zrl8 serve --mqtt mqtt://[USER@]HOST[:PORT] [--name NAME] [--clock [FILE]]\n"
        "                  [--mqtt-password-file FILE] [--mqtt-cafile FILE] [--port lpt1|lpt2]\n"
        "       zrl8 clock [FILE] --mqtt URL [the options of serve]\n");
}

TParseResult ParseServeArguments(const QStringList &arguments, TServeOptions &options, QString &error)
{
    QCommandLineParser parser;
    // Makes -name mean the same as --name instead of a cluster of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList { QStringLiteral("h"), QStringLiteral("help") });
    const QCommandLineOption mqtt(QStringLiteral("mqtt"), QString(), QStringLiteral("URL"));
    const QCommandLineOption name(QStringLiteral("name"), QString(), QStringLiteral("NAME"));
    // Declared without a value, so that FILE can be left out; a FILE after --clock arrives as a
    // positional argument and is picked up below.
    const QCommandLineOption clock(QStringLiteral("clock"));
    const QCommandLineOption passwordFile(QStringLiteral("mqtt-password-file"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption caFile(QStringLiteral("mqtt-cafile"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("PORT"));
    parser.addOptions({ help, mqtt, name, clock, passwordFile, caFile, port });
    // parse() hands an error back, where process() would end the program itself. It takes the
    // first argument to be the program name.
    if (!parser.parse(arguments)) {
        error = parser.errorText();
        return TParseResult::Error;
    }
    if (parser.isSet(help))
        return TParseResult::Help;

    QStringList rest = parser.positionalArguments();
    const QString verb = rest.isEmpty() ? QString() : rest.takeFirst();
    if (verb != QLatin1String("serve") && verb != QLatin1String("clock")) {
        error = QStringLiteral("expected the verb serve or clock");
        return TParseResult::Error;
    }
    options.Clock = verb == QLatin1String("clock") || parser.isSet(clock);
    // One file name is accepted, and only with the clock: "serve --clock FILE" passes, "serve
    // FILE" does not.
    if (rest.size() > 1 || (!rest.isEmpty() && !options.Clock)) {
        error = QStringLiteral("unexpected argument %1").arg(rest.last());
        return TParseResult::Error;
    }
    if (!rest.isEmpty())
        options.ClockFile = rest.first();

    if (!parser.isSet(mqtt)) {
        error = QStringLiteral("--mqtt URL is missing");
        return TParseResult::Error;
    }
    // Must come before the checks below, which read the Tls, User and Password fields of
    // options.Mqtt.
    if (!ParseBrokerUrl(parser.value(mqtt), options.Mqtt, error))
        return TParseResult::Error;
    options.Mqtt.CaFile = parser.value(caFile);
    if (!options.Mqtt.CaFile.isEmpty() && !options.Mqtt.Tls) {
        error = QStringLiteral("--mqtt-cafile needs an mqtts:// URL");
        return TParseResult::Error;
    }
    options.PasswordFile = parser.value(passwordFile);
    if (!options.PasswordFile.isEmpty() && options.Mqtt.User.isEmpty()) {
        error = QStringLiteral("--mqtt-password-file needs a user name in the URL (mqtt://USER@HOST)");
        return TParseResult::Error;
    }
    if (!options.PasswordFile.isEmpty() && !options.Mqtt.Password.isEmpty()) {
        error = QStringLiteral("the password comes either from the URL or from --mqtt-password-file");
        return TParseResult::Error;
    }

    if (parser.isSet(name)) {
        options.Mqtt.Name = parser.value(name);
        // A name given by hand is refused if it does not fit, while the host name used in its
        // place is cleaned to fit.
        if (!IsServiceName(options.Mqtt.Name)) {
            error = QStringLiteral("--name must be 1 to 64 of a-z, 0-9, _ and -");
            return TParseResult::Error;
        }
    } else {
        options.Mqtt.Name = CleanServiceName(QSysInfo::machineHostName());
    }

    if (parser.isSet(port)) {
        const QString value = parser.value(port).toLower();
        if (value != QLatin1String("lpt1") && value != QLatin1String("lpt2")) {
            error = QStringLiteral("--port must be lpt1 or lpt2");
            return TParseResult::Error;
        }
        // Counted from 0. Without --port the option stays unset and Start keeps the configured
        // port.
        options.LptPort = value == QLatin1String("lpt1") ? 0 : 1;
    }
    return TParseResult::Run;
}

void TServeRelays::SetPattern(std::uint8_t pattern)
{
    // While the clock runs, a command passes through override_, which keeps account of commands
    // and clock together; otherwise the pattern goes out as it came.
    Output(clockRunning_ ? override_.Command(pattern) : pattern, "mqtt", false);
}

void TServeRelays::Begin(std::uint8_t pattern)
{
    // Forced, because output_ says nothing yet about the real state of the relays: even a pattern
    // equal to it must be written once.
    Output(pattern, "start", true);
}

void TServeRelays::ClockStarted(std::uint8_t clockPattern)
{
    clockRunning_ = true;
    Begin(override_.Reset(clockPattern));
}

void TServeRelays::ClockSwitched(std::uint8_t clockPattern, std::uint8_t scheduled)
{
    Output(override_.ClockSwitched(clockPattern, scheduled), "clock", false);
}

void TServeRelays::Output(std::uint8_t pattern, const char *source, bool always)
{
    // An unchanged pattern causes no port access, no log line and no signal, unless the caller
    // forces it.
    if (pattern == output_ && !always)
        return;
    // Going from 0x05 to 0x06 gives on = 0x02 and off = 0x01: channel 2 closes, channel 1 opens
    // and channel 3 is not mentioned.
    const std::uint8_t on = pattern & ~output_;
    const std::uint8_t off = output_ & ~pattern;
    // Stored before the signals go out, so that a slot calling back into this object is compared
    // with the new pattern.
    output_ = pattern;
    WriteOutputs(pattern);
    emit Logged(QStringLiteral("%1 0x%2 on %3 off %4 (%5)")
                    .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                    .arg(pattern, 2, 16, QLatin1Char('0'))
                    .arg(ChannelList(on), ChannelList(off), QLatin1String(source)));
    emit PatternChanged(pattern);
}

// relays and clock are kept by reference and must outlive this object.
TServeClock::TServeClock(SwitchTable table, TServeRelays &relays, const TLocalClock &clock, QObject *parent)
    : QObject(parent)
    , table_(std::move(table))
    , relays_(relays)
    , clock_(clock)
{
    // Each Tick works out the next wait and starts the timer again, so a late tick does not shift
    // those after it.
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &TServeClock::Tick);
}

void TServeClock::Start()
{
    // The schedule is followed from this moment on; switch times that passed earlier in the day
    // are not made up.
    simTime_ = clock_.Now();
    clockPattern_ = 0;
    relays_.ClockStarted(clockPattern_);
    Tick();
}

// Works through the seconds from simTime_ up to now, then sleeps until the next one. After a late
// timer the missed seconds are all evaluated in order, but the relays receive just the final
// pattern.
void TServeClock::Tick()
{
    const LocalTime now = clock_.Now();
    std::uint8_t scheduled = 0;
    bool processed = false;
    while (!Later(simTime_, now)) {
        ClockTime second = simTime_.Time;
        const int weekday = WeekdayOf(second.Year, second.Month, second.Day);
        // Collected over all seconds of this call, so that a channel switched in an earlier missed
        // second still counts as scheduled.
        scheduled |= ScheduledChannels(table_, second, weekday);
        // The empty callback keeps the patterns in between off the relays; ClockSwitched below
        // passes on the last one.
        clockPattern_ = SwitchSecond(table_, clockPattern_, second, weekday, [](std::uint8_t) { });
        IncSecond(second);
        simTime_.Time = second;
        // The first second may be entered midway, for example at .400; clearing the fraction lines
        // up the following ones with the start of the second.
        simTime_.Millisecond = 0;
        simTime_.Microsecond = 0;
        processed = true;
    }
    // Seconds in which nothing is scheduled leave override_ alone, and with it what was commanded
    // by hand.
    if (processed && scheduled)
        relays_.ClockSwitched(clockPattern_, scheduled);
    const auto sleep = SleepBefore(simTime_, now);
    // Rounds up to whole milliseconds, so 250400 gives 251. Rounded down, the timer could fire
    // just before the second and find nothing to do.
    timer_.start(static_cast<int>((sleep.count() + 999) / 1000));
}

TServeService::TServeService(TServeOptions options, const TLocalClock &clock, QObject *parent)
    : QObject(parent)
    , options_(std::move(options))
    , clock_(clock)
{
    connect(&relays_, &TServeRelays::Logged, this, &TServeService::Logged);
}

// Stop also runs at the end of RunServe and after a failed Start, so it has to bear being called
// twice or with no bridge made.
TServeService::~TServeService() { Stop(); }

bool TServeService::Start(QString &error)
{
    // The password and the channel names must be in options_.Mqtt before the bridge is built from
    // it.
    if (!options_.PasswordFile.isEmpty() && !ReadPasswordFile(options_.PasswordFile, options_.Mqtt.Password, error))
        return false;
    options_.Mqtt.ChannelNames = StoredChannelNames();

    SwitchTable table;
    if (options_.Clock) {
        // Read this early so that a missing clock file fails before anything is started that would
        // need stopping.
        QFile file(options_.ClockFile);
        if (!file.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("%1: %2").arg(options_.ClockFile, file.errorString());
            return false;
        }
        table = DecodeSwitchTim(file.readAll());
    }

    // Before the port is touched, so that a set-up the bridge cannot work
    // with leaves the relays alone.
    bridge_ = std::make_unique<TMqttBridge>(relays_, options_.Mqtt);
    // Connected before the bridge starts, so that messages and failures during its start are
    // passed on too.
    connect(bridge_.get(), &TMqttBridge::Logged, this, &TServeService::Logged);
    connect(bridge_.get(), &TMqttBridge::Failed, this, [this] { emit Finished(ExitFailure); });
    if (!bridge_->Start(error))
        return false;

    // Has to precede the --port setting, which replaces the stored port for this run.
    ReadConfig();
    // Tests whether a port was given, not its number, so lpt1 with the value 0 is applied as well.
    if (options_.LptPort)
        Config->LptPort = *options_.LptPort;
    if (!SmallPort) {
        InstallOutputPort(std::make_unique<TSmallPort>());
        SmallPort->SetOpened(true);
    }
    if (!SmallPort->Opened()) {
        error = QStringLiteral("cannot open the port driver %1").arg(QString::fromStdString(PortDriverSetting()));
        // The bridge is already running here and has to be taken down again.
        bridge_->Stop();
        return false;
    }

    // The relays start in a known state, so that what the broker is told is
    // true. The clock cannot wait for the broker; without it there is nothing
    // to do before the name is ours, and a second service of the same name
    // must not touch the relays on its way out.
    if (options_.Clock) {
        switchClock_ = std::make_unique<TServeClock>(std::move(table), relays_, clock_);
        switchClock_->Start();
    } else {
        // The signal can come again during a run. The flag kept inside the lambda makes the first
        // one alone switch the relays off; later ones leave the pattern standing.
        connect(bridge_.get(), &TMqttBridge::ServingStarted, this, [this, begun = false]() mutable {
            if (!begun)
                relays_.Begin(0);
            begun = true;
        });
    }
    return true;
}

void TServeService::Stop()
{
    if (bridge_)
        bridge_->Stop();
    // Destroying the clock ends its timer, so no switch follows once the service has stopped.
    switchClock_.reset();
}

namespace {
// Global because a signal handler receives no context of its own.
int signalPipe[2] = { -1, -1 };

void OnSignal(int)
{
    const char byte = 1;
    // write() may be called from a signal handler, which QCoreApplication::exit() may not; the
    // byte wakes the event loop, and the exit happens there.
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}
} // namespace

int RunServe(const QStringList &arguments)
{
    TServeOptions options;
    QString error;
    switch (ParseServeArguments(arguments, options, error)) {
    case TParseResult::Help:
        std::fputs(ServeUsage().toLocal8Bit().constData(), stdout);
        return 0;
    case TParseResult::Error:
        PrintLine(error);
        std::fputs(ServeUsage().toLocal8Bit().constData(), stderr);
        return ExitUsage;
    case TParseResult::Run:
        break;
    }

    TServeService service(std::move(options));
    QObject::connect(&service, &TServeService::Logged, &PrintLine);
    // Queued because Finished may be emitted while Start is still running: exit() has no effect
    // before exec(), but a queued call waits for the loop.
    QObject::connect(&service, &TServeService::Finished, qApp, &QCoreApplication::exit, Qt::QueuedConnection);

    // SIGINT and SIGTERM end the event loop through a pipe, so that the
    // service says offline and leaves the relays as they are.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        PrintLine(QStringLiteral("cannot set up signal handling"));
        return ExitFailure;
    }
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, qApp, [] { QCoreApplication::exit(0); });
    struct sigaction action {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    // Lets system calls interrupted by the signal resume where possible instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    // Installed after the socket pair exists and before the service starts: a signal that arrives
    // during Start leaves its byte waiting and ends the loop as soon as it runs.
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    if (!service.Start(error)) {
        PrintLine(error);
        return ExitFailure;
    }
    const int code = QCoreApplication::exec();
    service.Stop();
    return code;
}
