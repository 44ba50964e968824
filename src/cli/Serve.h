#pragma once

#include "cli/ServeOptions.h"
#include "cli/ServeRelays.h"
#include "cli/mqtt/MqttBridge.h"
#include "swclock/core/LocalClock.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class ClockService;
class TWebServer;

enum class TParseResult { Run, Help, Error };

// Reads the arguments after "zrl8 serve". The name defaults to the cleaned
// host name.
TParseResult ParseServeArguments(const QStringList &arguments, TServeOptions &options, QString &error);

// The service: the port, the optional switch clock and the MQTT bridge.
class TServeService : public QObject {
    Q_OBJECT

public:
    explicit TServeService(
        TServeOptions options, const TLocalClock &clock = SystemLocalClock(), QObject *parent = nullptr);
    ~TServeService() override;

    // Opens the port (unless the caller installed one), loads the schedule,
    // starts the clock and the bridge. False with a reason naming the file or
    // device.
    bool Start(QString &error);
    void Stop();

    TServeRelays &Relays() { return relays_; }
    // Made by Start, with --mqtt.
    TMqttBridge &Bridge() { return *bridge_; }
    // Made by Start, with --http.
    TWebServer *Web() { return web_.get(); }

signals:
    void Logged(const QString &line, LogPriority priority = LogPriority::Info);
    // The service cannot go on; the process should end with this code.
    void Finished(int exitCode);

private:
    // Without the clock the relays start as a board that can be read back
    // shows them, else all off.
    void KeepWhatTheBoardShows();
    // Saves the clock's pause in the state file, for a restart.
    void KeepPause();

    TServeOptions options_;
    const TLocalClock &clock_;
    TServeRelays relays_;
    std::unique_ptr<ClockService> switchClock_;
    std::unique_ptr<TMqttBridge> bridge_;
    std::unique_ptr<TWebServer> web_;
};
