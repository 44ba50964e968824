#pragma once

#include "cli/VerbLog.h"
#include "cli/mqtt/MqttOptions.h"

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

struct mosquitto;
struct mosquitto_message;
class TRelayControl;

// Connects the relays to an MQTT broker: commands on zrl8/NAME/channel/N/set
// and zrl8/NAME/pattern/set, the state retained on zrl8/NAME/channel/N and
// zrl8/NAME/pattern, availability on zrl8/NAME/status (the will), and Home
// Assistant's discovery of one switch per channel.
//
// libmosquitto's network loop runs on a thread of its own and hands every
// event to the main thread as a queued call, so a broker that is slow or away
// never holds up a port write or the switch clock. Messages go over in
// batches, one queued call for all that came while the main thread was busy. The library reconnects by
// keeps trying, waiting 1, 2, 4 and then 5 seconds between tries.
//
// One service per NAME and broker: zrl8/NAME/owner holds, retained, the
// client id of the service that serves NAME. A service that finds another's
// marker while zrl8/NAME/status says online gives way; of two that claim the
// name at the same moment, the one whose claim reaches the broker second gives
// way, before it served (and so before the relays were touched).
class TMqttBridge : public QObject {
    Q_OBJECT

public:
    TMqttBridge(TRelayControl &relays, TMqttOptions options, QObject *parent = nullptr);
    ~TMqttBridge() override;

    // Starts connecting in the background. False, with the reason, only when
    // the options cannot work at all (a CA file that cannot be read).
    bool Start(QString &error);
    // Says offline, withdraws the owner marker and disconnects; waits for the
    // network thread. Safe to call twice.
    void Stop();
    // New names of the channels: Home Assistant hears them at once.
    void SetChannelNames(const std::array<QString, ChannelCount> &names);

    // Where the pacing of state publishes takes its time from; tests put in a
    // clock they move by hand.
    using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;
    void SetClock(SteadyNow now) { now_ = std::move(now); }

    bool Serving() const { return state_ == State::Serving; }
    QString ClientId() const { return clientId_; }
    QByteArray Topic(const char *subtopic) const;

signals:
    // One line per event worth a line in the journal; never holds a password.
    void Logged(const QString &line, LogPriority priority = LogPriority::Info);
    // Each time the service has (again) published its state and discovery.
    void ServingStarted();
    // The service cannot go on: the name is served already, or the broker
    // refused the credentials before the service was ever online.
    void Failed(const QString &reason);

private:
    // Claiming: reading what the broker holds; Confirming: the claim is out,
    // waiting for it to come back.
    enum class State { Idle, Connecting, Claiming, Confirming, Serving, Failed };

    struct Inbound {
        QByteArray Topic;
        QByteArray Payload;
        bool Retained = false;
    };
    using InboundBatch = std::vector<Inbound>;

    static void ConnectCallback(mosquitto *mosq, void *self, int rc);
    static void DisconnectCallback(mosquitto *mosq, void *self, int rc);
    static void MessageCallback(mosquitto *mosq, void *self, const mosquitto_message *message);

    void Connected(int rc);
    void Disconnected(int rc);
    // A line about a connection that cannot be made, said once per outage.
    void Outage(const QString &line);
    // Network thread: the next event is not a message.
    void CloseBatch();
    void ReceiveBatch(const std::shared_ptr<InboundBatch> &batch);
    void Received(const QByteArray &topic, const QByteArray &payload, bool retained);
    void ProbeReturned();
    void BeginServing();
    void Command(const QByteArray &subtopic, const QByteArray &payload, bool retained);
    // True when anything was published.
    bool PublishState(std::uint8_t pattern, bool everything);
    void QueueState(std::uint8_t pattern);
    void FlushState();
    int Channels() const;
    std::uint8_t ChannelMask() const;
    void PublishDiscovery();
    void Publish(const QByteArray &topic, const QByteArray &payload);
    void Fail(const QString &reason);
    void NetworkLoop();
    void EndNetworkLoop();

    TRelayControl &relays_;
    TMqttOptions options_;
    QString clientId_;
    QByteArray base_;
    mosquitto *mosq_ = nullptr;
    std::thread network_;
    // Guards the decision to (re)connect against Stop's disconnect.
    std::mutex networkMutex_;
    std::condition_variable networkWake_;
    bool stopping_ = false;
    // Network thread only.
    int backoff_ = 1;
    // The last TLS failure the library logged, from the network thread.
    std::mutex tlsMutex_;
    QString tlsError_;
    // The batch of messages a queued call is on its way for; later messages
    // join it until the main thread takes it or another event comes between.
    std::mutex inboxMutex_;
    std::shared_ptr<InboundBatch> openBatch_;
    // The broker accepted this connection.
    bool connected_ = false;
    State state_ = State::Idle;
    bool everServed_ = false;
    // Main thread: the broker accepted this connection; and the outage lines
    // said since the last one it accepted.
    bool brokerUp_ = false;
    QSet<QString> outagesSaid_;
    // What the broker held for owner and status when this connection began.
    QByteArray seenOwner_;
    // The first claim that arrived live during this connection's claim.
    QByteArray firstClaim_;
    QByteArray seenStatus_;
    std::uint8_t published_ = 0;
    // The state waiting for its turn to be published.
    QTimer stateTimer_;
    std::optional<std::uint8_t> queuedState_;
    std::chrono::steady_clock::time_point lastState_;
    SteadyNow now_ = [] { return std::chrono::steady_clock::now(); };
};
