#include "cli/Serve.h"

#include "cli/ClockFiles.h"
#include "cli/ClockService.h"
#include "cli/ExitStatus.h"
#include "cli/PortOptions.h"
#include "cli/RepeatedOption.h"
#include "cli/ServeState.h"
#include "cli/ServiceNotify.h"
#include "cli/SignalWatch.h"
#include "cli/VerbLog.h"
#include "cli/VerbPort.h"
#include "cli/Verbs.h"
#include "cli/http/WebServer.h"
#include "core/ReadLimited.h"
#include "core/Settings.h"
#include "output/core/PrinterPort.h"
#include "swclock/core/ChannelNames.h"
#include "swclock/core/SwClockFile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSysInfo>
#include <QTimer>

namespace {
const QString Verb = QStringLiteral("serve");
} // namespace

TParseResult ParseServeArguments(const QStringList &arguments, TServeOptions &options, QString &error)
{
    QCommandLineParser parser;
    const QCommandLineOption help(QStringList { QStringLiteral("h"), QStringLiteral("help") });
    const QCommandLineOption mqtt(QStringLiteral("mqtt"), QString(), QStringLiteral("URL"));
    const QCommandLineOption name(QStringLiteral("name"), QString(), QStringLiteral("NAME"));
    const QCommandLineOption clock(QStringLiteral("clock"));
    const QCommandLineOption passwordFile(
        QStringLiteral("mqtt-password-file"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption caFile(QStringLiteral("mqtt-cafile"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption offAtExit(QStringLiteral("off-at-exit"));
    parser.addOptions({ help, mqtt, name, clock, passwordFile, caFile, offAtExit });
    const QCommandLineOption http(QStringLiteral("http"), QString(), QStringLiteral("[ADDRESS:]PORT"));
    const QCommandLineOption httpPasswordFile(
        QStringLiteral("http-password-file"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption httpCert(QStringLiteral("http-cert"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption httpKey(QStringLiteral("http-key"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption programs(QStringLiteral("programs"), QString(), QStringLiteral("DIR"));
    parser.addOptions({ http, httpPasswordFile, httpCert, httpKey, programs });
    // --port, --driver and --active-low, as every verb that drives the port.
    AddPortOption(parser);
    if (!parser.parse(QStringList { QStringLiteral("zrl8 serve") } + arguments)) {
        error = parser.errorText();
        return TParseResult::Error;
    }
    if (const QString repeated = RepeatedOption(parser); !repeated.isEmpty()) {
        error = QStringLiteral("%1 given more than once").arg(repeated);
        return TParseResult::Error;
    }
    if (parser.isSet(help))
        return TParseResult::Help;

    const QStringList rest = parser.positionalArguments();
    options.Clock = parser.isSet(clock);
    if (rest.size() > 1 || (!rest.isEmpty() && !options.Clock)) {
        error = QStringLiteral("unexpected argument '%1'").arg(rest.last());
        return TParseResult::Error;
    }
    if (!rest.isEmpty())
        options.ClockFile = rest.first();
    options.OffAtExit = parser.isSet(offAtExit);
    if (options.OffAtExit && !options.Clock) {
        error = QStringLiteral("--off-at-exit needs the clock (--clock)");
        return TParseResult::Error;
    }

    if (parser.isSet(http) && !ParseHttpListen(parser.value(http), options.Http, error))
        return TParseResult::Error;
    options.Http.PasswordFile = parser.value(httpPasswordFile);
    options.Http.CertFile = parser.value(httpCert);
    options.Http.KeyFile = parser.value(httpKey);
    if (parser.isSet(programs))
        options.Http.ProgramsDir = parser.value(programs);
    if (!CheckHttpOptions(options.Http, error))
        return TParseResult::Error;

    if (!parser.isSet(mqtt) && !options.Http.Enabled) {
        error = QStringLiteral("--mqtt URL is missing");
        return TParseResult::Error;
    }
    if (parser.isSet(mqtt) && !ParseBrokerUrl(parser.value(mqtt), options.Mqtt, error))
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
        if (!IsServiceName(options.Mqtt.Name)) {
            error = QStringLiteral("--name must be 1 to 64 of a-z, 0-9, _ and -");
            return TParseResult::Error;
        }
    } else {
        options.Mqtt.Name = CleanServiceName(QSysInfo::machineHostName());
    }

    const auto port = ReadPortOptions(parser, &error);
    if (!port)
        return TParseResult::Error;
    options.Port = *port;
    return TParseResult::Run;
}

TServeService::TServeService(TServeOptions options, const TLocalClock &clock, QObject *parent)
    : QObject(parent)
    , options_(std::move(options))
    , clock_(clock)
{
    connect(&relays_, &TServeRelays::Logged, this, &TServeService::Logged);
    relays_.SetClock(clock_);
    connect(&relays_, &TServeRelays::PauseChanged, this, &TServeService::KeepPause);
}

TServeService::~TServeService()
{
    Stop();
}

bool TServeService::Start(QString &error)
{
    if (!options_.PasswordFile.isEmpty()) {
        if (!ReadPasswordFile(options_.PasswordFile, options_.Mqtt.Password, error))
            return false;
        if (const QString warning = ReadableSecretWarning(options_.PasswordFile); !warning.isEmpty())
            emit Logged(warning, LogPriority::Warning);
    }
    options_.Mqtt.ChannelNames = StoredChannelNames();
    options_.Mqtt.Channels = ReadPortSettings().channels;

    ClockFiles files;
    ClockIdentity identity;
    if (options_.Clock) {
        identity = ClockIdentityOf(options_.ClockFile);
        auto loaded = LoadClockFiles(options_.ClockFile, &error);
        if (!loaded)
            return false;
        files = std::move(*loaded);
        // A pause outlives a restart; one that ended meanwhile is over.
        QString warning;
        const TServeState state = ReadServeState(ServeStateFile(), warning);
        if (!warning.isEmpty())
            emit Logged(QStringLiteral("%1 state ignored: %2").arg(LogTime(), warning), LogPriority::Warning);
        if (state.PausedUntil && WallSeconds(*state.PausedUntil) > WallSeconds(clock_.Now().Time))
            relays_.PauseClock(*state.PausedUntil, state.PauseOff, "start");
    }

    // Before the port is touched, so that a set-up the bridge or the web
    // server cannot work with leaves the relays alone.
    if (options_.Http.Enabled) {
        web_ = std::make_unique<TWebServer>(relays_, options_, clock_);
        connect(web_.get(), &TWebServer::Logged, this, &TServeService::Logged);
        // The page shows the service's names; the bridge keeps a copy of its own.
        connect(web_.get(), &TWebServer::ChannelNamed, this, [this](int channel, const QString &name) {
            options_.Mqtt.ChannelNames[static_cast<std::size_t>(channel)] = name;
            if (bridge_)
                bridge_->SetChannelNames(options_.Mqtt.ChannelNames);
            emit Logged(
                QStringLiteral("%1 web: channel %2 named \"%3\"").arg(LogTime()).arg(channel + 1).arg(name));
        });
        if (!web_->Start(error))
            return false;
    }
    const bool mqtt = !options_.Mqtt.Host.isEmpty();
    if (mqtt) {
        bridge_ = std::make_unique<TMqttBridge>(relays_, options_.Mqtt);
        // The bridge's lines carry no time of their own.
        connect(bridge_.get(), &TMqttBridge::Logged, this, [this](const QString &line, LogPriority priority) {
            emit Logged(QStringLiteral("%1 %2").arg(LogTime(), line), priority);
        });
        connect(bridge_.get(), &TMqttBridge::Failed, this, [this] { emit Finished(ExitFailure); });
        if (!bridge_->Start(error))
            return false;
    }

    // Home automation hears of the board itself, not only of the service.
    SetPortStateListener([this](const PortState &state) {
        QMetaObject::invokeMethod(
            this, [this, state] { relays_.BoardState(state.online, state.shown); }, Qt::QueuedConnection);
    });

    // RunServe opens the port with its lock; tests install their own.
    if (!SmallPort) {
        ApplyPortChoice(options_.Port);
        InstallOutputPort(std::make_unique<TSmallPort>());
        SmallPort->SetOpened(true);
    }
    if (!SmallPort->Opened()) {
        error = QStringLiteral("cannot open the port driver %1")
                    .arg(QString::fromStdString(PortDriverSetting()));
        if (bridge_)
            bridge_->Stop();
        return false;
    }

    // The relays start in a known state, so that what the broker is told is
    // true: the schedule's for now, else what a board shows when it can be
    // read back, else all off. The clock and the reloads of
    // its file are those of `zrl8 clock`; only the override rule sits
    // between its runner and the port. The clock cannot wait for the broker;
    // without it there is nothing
    // to do before the name is ours, and a second service of the same name
    // must not touch the relays on its way out.
    if (options_.Clock) {
        switchClock_ = std::make_unique<ClockService>(options_.ClockFile, std::move(files), identity, clock_,
            [this](const TClockOutput &clock) { relays_.ClockOutput(clock); });
    } else if (!mqtt) {
        KeepWhatTheBoardShows();
    } else {
        connect(bridge_.get(), &TMqttBridge::ServingStarted, this, [this, begun = false]() mutable {
            if (!begun)
                KeepWhatTheBoardShows();
            begun = true;
        });
    }
    return true;
}

void TServeService::KeepPause()
{
    TServeState state;
    state.PausedUntil = relays_.PausedUntil();
    state.PauseOff = relays_.Owner().PauseOff();
    const QString file = ServeStateFile();
    if (const QString failed = SaveServeState(file, state); !failed.isEmpty())
        emit Logged(QStringLiteral("%1 cannot keep the pause in %2: %3").arg(LogTime(), file, failed),
            LogPriority::Warning);
}

void TServeService::KeepWhatTheBoardShows()
{
    std::uint8_t shown = 0;
    relays_.Keep(SmallPort->ShownPattern(shown) ? std::optional<std::uint8_t>(shown) : std::nullopt);
}

void TServeService::Stop()
{
    SetPortStateListener({});
    if (bridge_)
        bridge_->Stop();
    if (web_)
        web_->Stop();
    if (switchClock_)
        switchClock_->Finish(options_.OffAtExit);
    switchClock_.reset();
}

int RunServe(const QStringList &args)
{
    TServeOptions options;
    QString error;
    switch (ParseServeArguments(args, options, error)) {
    case TParseResult::Help:
        return PrintVerbHelp(Verb);
    case TParseResult::Error:
        return UsageError(Verb, error);
    case TParseResult::Run:
        break;
    }
    BeginServiceLog();
    // The port and its lock first: a second service on the same output ends here.
    ApplyPortChoice(options.Port);
    if (!OpenVerbPort(Verb))
        return ExitFailure;

    const bool clockRunner = options.Clock;
    TServeService service(std::move(options));
    QObject::connect(&service, &TServeService::Logged,
        [](const QString &line, LogPriority priority) { PrintError(line, priority); });
    QObject::connect(&service, &TServeService::Finished, qApp, &QCoreApplication::exit, Qt::QueuedConnection);
    // The relays stay as they are at the end: a restart must not blink the lights.
    int stopSignal = 0;
    SignalWatch stopSignals([&stopSignal](int signal) {
        stopSignal = signal;
        QCoreApplication::exit(ExitOk);
    });
    if (!service.Start(error)) {
        PrintError(QStringLiteral("zrl8 serve: %1").arg(error));
        return ExitFailure;
    }
    // Without the clock's runner the event loop switches the relays: it pings.
    QTimer watchdog;
    const auto interval
        = std::chrono::duration_cast<std::chrono::milliseconds>(ProcessWatchdogInterval() / 2);
    if (!clockRunner && interval.count() > 0) {
        QObject::connect(&watchdog, &QTimer::timeout, &PingWatchdog);
        watchdog.start(interval);
        PingWatchdog();
    }
    NotifyServiceManager("READY=1");
    const int code = QCoreApplication::exec();
    NotifyServiceManager("STOPPING=1");
    service.Stop();
    return EndService(Verb, stopSignal, code);
}
