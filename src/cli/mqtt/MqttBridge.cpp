#include "cli/mqtt/MqttBridge.h"

#include "cli/mqtt/MqttMessages.h"
#include "cli/mqtt/RelayControl.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSysInfo>
#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <chrono>

namespace {
constexpr int Qos = 1;
// Commands come at most once: the session is clean, so a command the broker
// still owed at a lost connection is gone at either QoS, and at QoS 1 the
// broker hands out no more than 20 before the bridge has acknowledged them;
// the rest wait in a queue of 1,000 that a flood overruns.
constexpr int CommandQos = 0;
constexpr int LongestBackoff = 5;
// The state of a flood of changes is published at most this often.
constexpr auto StateInterval = std::chrono::milliseconds(100);
// How long one network-loop round may wait for the socket; it only bounds how
// late the keep-alive ping goes out, the loop wakes at once for a publish.
constexpr int LoopWaitMilliseconds = 1000;

void InitialiseLibraryOnce()
{
    static const int initialised = mosquitto_lib_init();
    (void)initialised;
}

QByteArray OwnerMarker(const QString &clientId)
{
    return QStringLiteral("%1 %2 %3")
        .arg(clientId, QSysInfo::machineHostName())
        .arg(QCoreApplication::applicationPid())
        .toUtf8();
}

// The client id at the head of an owner marker.
QByteArray MarkerClient(const QByteArray &marker)
{
    return marker.left(marker.indexOf(' '));
}

QString DescribeMarker(const QByteArray &marker)
{
    const QList<QByteArray> fields = marker.split(' ');
    if (fields.size() < 3)
        return QStringLiteral("client %1").arg(QString::fromUtf8(MarkerClient(marker)));
    return QStringLiteral("process %1 on %2").arg(QString::fromUtf8(fields[2]), QString::fromUtf8(fields[1]));
}
} // namespace

TMqttBridge::TMqttBridge(TRelayControl &relays, TMqttOptions options, QObject *parent)
    : QObject(parent)
    , relays_(relays)
    , options_(std::move(options))
{
    // Unique per run: a broker drops the older of two connections with one
    // id, and two services fighting over an id would never learn of each other.
    clientId_ = QStringLiteral("zrl8-%1-%2")
                    .arg(options_.Name)
                    .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    base_ = QStringLiteral("zrl8/%1/").arg(options_.Name).toUtf8();
    connect(&relays_, &TRelayControl::PatternChanged, this, &TMqttBridge::QueueState);
    connect(&relays_, &TRelayControl::BoardShows, this, &TMqttBridge::QueueState);
    stateTimer_.setSingleShot(true);
    connect(&stateTimer_, &QTimer::timeout, this, &TMqttBridge::FlushState);
    connect(&relays_, &TRelayControl::BoardOnlineChanged, this, [this](bool online) {
        if (state_ == State::Serving)
            Publish(Topic("board"), online ? "online" : "offline");
    });
    connect(&relays_, &TRelayControl::ProgramChannelsChanged, this, [this](std::uint8_t channels) {
        if (state_ == State::Serving)
            Publish(Topic("program"), QByteArray::number(channels));
    });
}

TMqttBridge::~TMqttBridge()
{
    Stop();
    if (mosq_)
        mosquitto_destroy(mosq_);
}

QByteArray TMqttBridge::Topic(const char *subtopic) const
{
    return base_ + subtopic;
}

bool TMqttBridge::Start(QString &error)
{
    InitialiseLibraryOnce();
    mosq_ = mosquitto_new(clientId_.toUtf8().constData(), true, this);
    if (!mosq_) {
        error = QStringLiteral("cannot make an MQTT client");
        return false;
    }
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // State messages are small and each one matters now: without this, Nagle's
    // algorithm holds one back until the broker's delayed acknowledgement.
    mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
    // Publishes from the main thread are queued and written by the network thread.
    mosquitto_threaded_set(mosq_, true);
    mosquitto_connect_callback_set(mosq_, &TMqttBridge::ConnectCallback);
    mosquitto_disconnect_callback_set(mosq_, &TMqttBridge::DisconnectCallback);
    mosquitto_message_callback_set(mosq_, &TMqttBridge::MessageCallback);
    // The library tells why a TLS handshake failed only in its log.
    mosquitto_log_callback_set(mosq_, [](mosquitto *, void *self, int level, const char *text) {
        auto *bridge = static_cast<TMqttBridge *>(self);
        const QString line = QString::fromUtf8(text);
        if (level == MOSQ_LOG_ERR && line.startsWith(QLatin1String("OpenSSL Error"))) {
            std::lock_guard lock(bridge->tlsMutex_);
            // "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed"
            bridge->tlsError_ = line.section(QLatin1Char(':'), -1).trimmed();
        }
    });

    const QByteArray offline("offline");
    mosquitto_will_set(
        mosq_, Topic("status").constData(), static_cast<int>(offline.size()), offline.constData(), Qos, true);
    if (!options_.User.isEmpty()) {
        const QByteArray user = options_.User.toUtf8();
        const QByteArray password = options_.Password.toUtf8();
        mosquitto_username_pw_set(
            mosq_, user.constData(), options_.Password.isEmpty() ? nullptr : password.constData());
    }
    if (options_.Tls) {
        const QByteArray caFile = options_.CaFile.toUtf8();
        const int rc = options_.CaFile.isEmpty()
            ? mosquitto_tls_set(mosq_, nullptr, "/etc/ssl/certs", nullptr, nullptr, nullptr)
            : mosquitto_tls_set(mosq_, caFile.constData(), nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            error = options_.CaFile.isEmpty()
                ? QStringLiteral("cannot use the system's certificate store")
                : QStringLiteral("%1: cannot be read as a CA file").arg(options_.CaFile);
            return false;
        }
    }

    state_ = State::Connecting;
    stopping_ = false;
    network_ = std::thread([this] { NetworkLoop(); });
    emit Logged(QStringLiteral("connecting to the MQTT broker %1:%2 as %3")
                    .arg(options_.Host)
                    .arg(options_.Port)
                    .arg(clientId_));
    return true;
}

void TMqttBridge::NetworkLoop()
{
    const QByteArray host = options_.Host.toUtf8();
    int rc = mosquitto_connect(mosq_, host.constData(), options_.Port, options_.KeepAlive);
    for (;;) {
        if (rc == MOSQ_ERR_SUCCESS && !connected_) {
            // Connected at the TCP level; a TLS handshake or the broker's
            // answer may still fail in the loop.
            rc = mosquitto_loop(mosq_, LoopWaitMilliseconds, 1);
            if (rc == MOSQ_ERR_SUCCESS)
                continue;
        }
        // A connection the broker dropped has its line from the disconnect.
        if (rc != MOSQ_ERR_SUCCESS && !connected_ && rc != MOSQ_ERR_CONN_LOST) {
            QString reason = QString::fromLocal8Bit(mosquitto_strerror(rc));
            if (rc == MOSQ_ERR_TLS) {
                // The library's own word for it says only "a TLS error".
                std::lock_guard lock(tlsMutex_);
                reason = tlsError_.contains(QLatin1String("certificate"))
                    ? QStringLiteral("the broker's certificate is not trusted (%1)").arg(tlsError_)
                    : QStringLiteral("TLS failed (%1)").arg(tlsError_.isEmpty() ? reason : tlsError_);
            }
            CloseBatch();
            QMetaObject::invokeMethod(
                this,
                [this, reason] {
                    Outage(QStringLiteral("cannot reach the MQTT broker %1:%2: %3; trying again")
                               .arg(options_.Host)
                               .arg(options_.Port)
                               .arg(reason));
                },
                Qt::QueuedConnection);
        }
        if (rc == MOSQ_ERR_SUCCESS) {
            rc = mosquitto_loop(mosq_, LoopWaitMilliseconds, 1);
            if (rc == MOSQ_ERR_SUCCESS)
                continue;
        }
        connected_ = false;
        std::unique_lock lock(networkMutex_);
        if (networkWake_.wait_for(lock, std::chrono::seconds(backoff_), [this] { return stopping_; }))
            break;
        backoff_ = std::min(2 * backoff_, LongestBackoff);
        // Under the lock, so that Stop cannot slip its disconnect in between.
        rc = mosquitto_reconnect(mosq_);
    }
}

void TMqttBridge::EndNetworkLoop()
{
    if (!network_.joinable())
        return;
    {
        std::lock_guard lock(networkMutex_);
        stopping_ = true;
        // Queued behind any last publishes; the loop ends once it has gone out.
        mosquitto_disconnect(mosq_);
    }
    networkWake_.notify_all();
    network_.join();
}

void TMqttBridge::Stop()
{
    if (state_ == State::Serving) {
        Publish(Topic("owner"), QByteArray());
        Publish(Topic("status"), "offline");
        emit Logged(QStringLiteral("leaving the MQTT broker"));
    }
    EndNetworkLoop();
    if (state_ != State::Failed)
        state_ = State::Idle;
}

void TMqttBridge::ConnectCallback(mosquitto *mosq, void *self, int rc)
{
    auto *bridge = static_cast<TMqttBridge *>(self);
    if (rc == 0) {
        bridge->backoff_ = 1;
        bridge->connected_ = true;
        // Subscribed before anything else, and the probe last: the broker
        // hands out the retained owner and status before it echoes the
        // probe, so the probe tells when all of them have arrived.
        const QByteArray base = bridge->base_;
        // Anything below a command topic too, so that a mistyped one is
        // logged rather than dropped unseen.
        const QByteArray owner = base + "owner", status = base + "status", commands = base + "+/set/#",
                         channels = base + "+/+/set/#", probe = base + "probe/" + bridge->clientId_.toUtf8();
        char *commandTopics[]
            = { const_cast<char *>(commands.constData()), const_cast<char *>(channels.constData()) };
        mosquitto_subscribe_multiple(
            mosq, nullptr, static_cast<int>(std::size(commandTopics)), commandTopics, CommandQos, 0, nullptr);
        char *topics[] = { const_cast<char *>(owner.constData()), const_cast<char *>(status.constData()),
            const_cast<char *>(probe.constData()) };
        mosquitto_subscribe_multiple(
            mosq, nullptr, static_cast<int>(std::size(topics)), topics, Qos, 0, nullptr);
        mosquitto_publish(mosq, nullptr, probe.constData(), 0, nullptr, Qos, false);
    }
    bridge->CloseBatch();
    QMetaObject::invokeMethod(
        bridge, [bridge, rc] { bridge->Connected(rc); }, Qt::QueuedConnection);
}

void TMqttBridge::DisconnectCallback(mosquitto *, void *self, int rc)
{
    auto *bridge = static_cast<TMqttBridge *>(self);
    bridge->CloseBatch();
    QMetaObject::invokeMethod(
        bridge, [bridge, rc] { bridge->Disconnected(rc); }, Qt::QueuedConnection);
}

void TMqttBridge::MessageCallback(mosquitto *, void *self, const mosquitto_message *message)
{
    auto *bridge = static_cast<TMqttBridge *>(self);
    Inbound inbound { QByteArray(message->topic),
        QByteArray(static_cast<const char *>(message->payload), message->payloadlen), message->retain };
    std::shared_ptr<InboundBatch> opened;
    {
        std::lock_guard lock(bridge->inboxMutex_);
        if (!bridge->openBatch_)
            opened = bridge->openBatch_ = std::make_shared<InboundBatch>();
        bridge->openBatch_->push_back(std::move(inbound));
    }
    // One queued call per batch: in a flood of commands, a call and a wake-up
    // of the main thread for each message cost more than the command itself.
    if (opened)
        QMetaObject::invokeMethod(
            bridge, [bridge, opened] { bridge->ReceiveBatch(opened); }, Qt::QueuedConnection);
}

void TMqttBridge::CloseBatch()
{
    // The messages after a (dis)connection belong after it on the main thread too.
    std::lock_guard lock(inboxMutex_);
    openBatch_.reset();
}

void TMqttBridge::ReceiveBatch(const std::shared_ptr<InboundBatch> &batch)
{
    InboundBatch messages;
    {
        std::lock_guard lock(inboxMutex_);
        if (openBatch_ == batch)
            openBatch_.reset();
        messages.swap(*batch);
    }
    for (const Inbound &inbound : messages)
        Received(inbound.Topic, inbound.Payload, inbound.Retained);
}

void TMqttBridge::Connected(int rc)
{
    if (state_ == State::Failed || state_ == State::Idle)
        return;
    if (rc != 0) {
        const QString reason = QString::fromUtf8(mosquitto_connack_string(rc));
        // Wrong credentials at the start are a mistake in the set-up, not an
        // outage: say so and stop rather than knock on the door for ever.
        if (!everServed_
            && (rc == CONNACK_REFUSED_BAD_USERNAME_PASSWORD || rc == CONNACK_REFUSED_NOT_AUTHORIZED)) {
            Fail(QStringLiteral("the MQTT broker %1:%2 refused the login: %3")
                     .arg(options_.Host)
                     .arg(options_.Port)
                     .arg(reason));
            return;
        }
        Outage(QStringLiteral("the MQTT broker %1:%2 refused the connection: %3; trying again")
                   .arg(options_.Host)
                   .arg(options_.Port)
                   .arg(reason));
        return;
    }
    brokerUp_ = true;
    outagesSaid_.clear();
    state_ = State::Claiming;
    firstClaim_.clear();
    seenOwner_.clear();
    seenStatus_.clear();
}

void TMqttBridge::Disconnected(int rc)
{
    if (state_ == State::Failed || state_ == State::Idle || rc == 0)
        return;
    state_ = State::Connecting;
    if (brokerUp_) {
        brokerUp_ = false;
        emit Logged(
            QStringLiteral("lost the MQTT broker %1:%2; trying again").arg(options_.Host).arg(options_.Port),
            LogPriority::Warning);
        return;
    }
    // Taken in, then dropped before the broker answered: never connected.
    Outage(QStringLiteral("the MQTT broker %1:%2 closed the connection before accepting it; trying again")
               .arg(options_.Host)
               .arg(options_.Port));
}

void TMqttBridge::Outage(const QString &line)
{
    // Once per outage and kind: a broker that stays away must not fill the
    // journal, and one that gave up on this service must not add to its reason.
    if (state_ == State::Failed || state_ == State::Idle || outagesSaid_.contains(line))
        return;
    outagesSaid_.insert(line);
    emit Logged(line, LogPriority::Warning);
}

void TMqttBridge::Received(const QByteArray &topic, const QByteArray &payload, bool retained)
{
    if (state_ == State::Failed || state_ == State::Idle || !topic.startsWith(base_))
        return;
    const QByteArray subtopic = topic.mid(base_.size());
    if (subtopic == "owner") {
        seenOwner_ = payload;
        const bool ours = MarkerClient(payload) == clientId_.toUtf8();
        // Claims made at the same moment reach every client in the broker's
        // one order: the first claim that arrives live wins, so exactly one
        // service serves, and the other gives way before it wrote anything.
        if (!retained && !payload.isEmpty() && firstClaim_.isEmpty()
            && (state_ == State::Claiming || state_ == State::Confirming)) {
            firstClaim_ = payload;
            if (state_ == State::Confirming && ours)
                BeginServing();
            else if (!ours)
                Fail(QStringLiteral("zrl8/%1 is served already by %2")
                         .arg(options_.Name, DescribeMarker(payload)));
        } else if (state_ == State::Serving && !payload.isEmpty() && !ours) {
            // A later claim does not take the name from the service serving it.
            Publish(Topic("owner"), OwnerMarker(clientId_));
        }
    } else if (subtopic == "status") {
        seenStatus_ = payload;
        // A service that gave way may have left its will behind.
        if (state_ == State::Serving && payload != "online")
            Publish(Topic("status"), "online");
    } else if (subtopic.startsWith("probe/")) {
        if (state_ == State::Claiming && subtopic == "probe/" + clientId_.toUtf8())
            ProbeReturned();
    } else {
        Command(subtopic, payload, retained);
    }
}

void TMqttBridge::ProbeReturned()
{
    if (seenStatus_ == "online" && !seenOwner_.isEmpty() && MarkerClient(seenOwner_) != clientId_.toUtf8()) {
        Fail(
            QStringLiteral("zrl8/%1 is served already by %2").arg(options_.Name, DescribeMarker(seenOwner_)));
        return;
    }
    // Serving begins when this claim comes back as the first (see Received).
    state_ = State::Confirming;
    Publish(Topic("owner"), OwnerMarker(clientId_));
}

void TMqttBridge::BeginServing()
{
    state_ = State::Serving;
    Publish(Topic("status"), "online");
    Publish(Topic("board"), relays_.BoardOnline() ? "online" : "offline");
    Publish(Topic("program"), QByteArray::number(relays_.ProgramChannels()));
    PublishDiscovery();
    queuedState_.reset();
    PublishState(relays_.Pattern(), true);
    lastState_ = now_();
    emit Logged(QStringLiteral("serving zrl8/%1 on the MQTT broker %2:%3")
                    .arg(options_.Name, options_.Host)
                    .arg(options_.Port));
    everServed_ = true;
    emit ServingStarted();
}

void TMqttBridge::Command(const QByteArray &subtopic, const QByteArray &payload, bool retained)
{
    const QString topic = QString::fromUtf8(base_ + subtopic);
    // A command someone left retained would switch the relays again at every
    // reconnect, long after it was meant.
    if (retained) {
        emit Logged(QStringLiteral("ignored %1: a retained command").arg(topic));
        return;
    }
    if (state_ != State::Serving) {
        emit Logged(QStringLiteral("ignored %1: not serving yet").arg(topic));
        return;
    }
    const TRemoteCommand command = ParseCommand(subtopic, payload);
    const std::uint8_t pattern = relays_.Pattern();
    switch (command.What) {
    case TRemoteCommand::Channel: {
        if (command.ChannelIndex >= Channels()) {
            emit Logged(QStringLiteral("ignored %1: the board has %2 channels").arg(topic).arg(Channels()));
            break;
        }
        const auto bit = static_cast<std::uint8_t>(1u << command.ChannelIndex);
        if (command.Seconds > 0)
            relays_.RemoteHold(command.ChannelIndex, command.On, command.Seconds);
        else
            relays_.SetPattern(command.On ? pattern | bit : pattern & static_cast<std::uint8_t>(~bit));
        break;
    }
    case TRemoteCommand::Release:
        if (command.ChannelIndex < Channels())
            relays_.RemoteRelease(command.ChannelIndex);
        break;
    case TRemoteCommand::Pattern:
        if (command.Value & ~ChannelMask())
            emit Logged(QStringLiteral("%1: channels above %2 ignored: the board has %2 channels")
                            .arg(topic)
                            .arg(Channels()));
        relays_.SetPattern(static_cast<std::uint8_t>(command.Value & ChannelMask()));
        break;
    case TRemoteCommand::UnknownTopic:
        emit Logged(QStringLiteral("ignored %1: no such command").arg(topic));
        break;
    case TRemoteCommand::BadPayload:
        emit Logged(QStringLiteral("ignored %1: bad payload %2").arg(topic, PayloadForLog(payload)));
        break;
    }
}

void TMqttBridge::QueueState(std::uint8_t pattern)
{
    if (state_ != State::Serving)
        return;
    // The board's read-back after each write mostly confirms what went out
    // already: that must not hold back the next real change.
    if ((pattern & ChannelMask()) == published_) {
        stateTimer_.stop();
        queuedState_.reset();
        return;
    }
    // A lone change goes out at once; a flood of them is published at most
    // every StateInterval, the last state always, so that the broker's queue
    // and the retained state keep up with the relays.
    queuedState_ = pattern;
    if (stateTimer_.isActive())
        return;
    const auto since = now_() - lastState_;
    if (since >= StateInterval)
        FlushState();
    else
        stateTimer_.start(std::chrono::duration_cast<std::chrono::milliseconds>(StateInterval - since));
}

void TMqttBridge::FlushState()
{
    if (!queuedState_ || state_ != State::Serving)
        return;
    const bool published = PublishState(*queuedState_, false);
    queuedState_.reset();
    if (published)
        lastState_ = now_();
}

int TMqttBridge::Channels() const
{
    return std::clamp(options_.Channels, 1, ChannelCount);
}

std::uint8_t TMqttBridge::ChannelMask() const
{
    return static_cast<std::uint8_t>((1u << Channels()) - 1);
}

bool TMqttBridge::PublishState(std::uint8_t pattern, bool everything)
{
    // Relays the board does not have are never on.
    pattern &= ChannelMask();
    for (int c = 0; c < Channels(); ++c) {
        const auto bit = static_cast<std::uint8_t>(1u << c);
        if (everything || ((pattern ^ published_) & bit))
            Publish(Topic("channel/") + QByteArray::number(c + 1), (pattern & bit) ? "ON" : "OFF");
    }
    const bool changed = everything || pattern != published_;
    if (changed)
        Publish(Topic("pattern"), QByteArray::number(pattern));
    published_ = pattern;
    return changed;
}

void TMqttBridge::SetChannelNames(const std::array<QString, ChannelCount> &names)
{
    options_.ChannelNames = names;
    if (state_ == State::Serving)
        PublishDiscovery();
}

void TMqttBridge::PublishDiscovery()
{
    // An empty configuration takes away a switch announced before with more
    // channels.
    for (int c = 0; c < ChannelCount; ++c)
        Publish(SwitchDiscoveryTopic(options_, c),
            c < Channels() ? SwitchDiscoveryPayload(options_, c) : QByteArray());
}

void TMqttBridge::Publish(const QByteArray &topic, const QByteArray &payload)
{
    // Without a connection the message is dropped; the next connection
    // publishes the whole state again.
    mosquitto_publish(
        mosq_, nullptr, topic.constData(), static_cast<int>(payload.size()), payload.constData(), Qos, true);
}

void TMqttBridge::Fail(const QString &reason)
{
    state_ = State::Failed;
    emit Logged(reason, LogPriority::Error);
    emit Failed(reason);
}
