// `zrl8 serve` under a flood of MQTT commands: the built program on the trace
// driver, a real mosquitto on a loopback port, measured from outside.
// A client sends 100,000 commands (channel N ON/OFF and patterns, mixed) as
// fast as the broker takes them, once at QoS 1 (each acknowledged by the
// broker) and once at QoS 0 (Home Assistant's default for commands, the
// faster flood), each to a service of its own, the QoS 1 flood through a
// broker with Debian's default queue; then the benchmark measures
//   1. settle time: from the broker's acknowledgement of the last command to
//      the moment the state topics show the state it left (at most 1 s);
//   2. the service's resident memory once it has settled after the flood (under
//      30 MB), beside its peak;
//   3. beside the QoS 0 flood, the floor under its settle time: the broker
//      handing as many messages to a subscriber that does nothing with them.
// A command the broker dropped on its way to the service shows as a write
// missing from the port.
// "bench_flood COMMANDS [QOS]" sends another number of commands, at one QoS only.

#include "BenchBroker.h"
#include "BenchSupport.h"
#include "ProcessUsage.h"

#include <QCoreApplication>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <mosquitto.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>

namespace {
constexpr int DefaultCommands = 100000;
// Commands the client lets the broker owe it an acknowledgement for; the
// broker takes the flood as fast as it acknowledges.
constexpr int Window = 1000;
constexpr double SettleLimitSeconds = 1.0;
constexpr double MemoryLimitMb = 30.0;
constexpr int Channels = 8;

double Seconds(std::int64_t ns)
{
    return double(ns) / 1e9;
}

// A client that keeps the last payload of each topic, stamps when each
// changed, and counts the acknowledgements of its own publishes.
class Client {
public:
    explicit Client(std::uint16_t port)
    {
        mosq_ = mosquitto_new(nullptr, true, this);
        mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
        mosquitto_int_option(mosq_, MOSQ_OPT_SEND_MAXIMUM, Window);
        mosquitto_message_callback_set(mosq_, [](mosquitto *, void *self, const mosquitto_message *m) {
            auto *client = static_cast<Client *>(self);
            std::lock_guard lock(client->m_);
            ++client->received_;
            client->last_[QByteArray(m->topic)]
                = QByteArray(static_cast<const char *>(m->payload), m->payloadlen);
            client->lastChangeNs_ = MonotonicNs();
            client->changed_.notify_all();
        });
        mosquitto_publish_callback_set(mosq_, [](mosquitto *, void *self, int) {
            auto *client = static_cast<Client *>(self);
            std::lock_guard lock(client->m_);
            ++client->acknowledged_;
            client->lastAckNs_ = MonotonicNs();
            client->changed_.notify_all();
        });
        mosquitto_connect(mosq_, "127.0.0.1", port, 30);
        mosquitto_loop_start(mosq_);
    }
    ~Client()
    {
        mosquitto_disconnect(mosq_);
        mosquitto_loop_stop(mosq_, false);
        mosquitto_destroy(mosq_);
    }
    void Subscribe(const QByteArray &topic) { mosquitto_subscribe(mosq_, nullptr, topic.constData(), 1); }
    // At QoS 1, publishes once fewer than Window earlier publishes wait for
    // the broker; at QoS 0 at once.
    void Publish(const QByteArray &topic, const QByteArray &payload, int qos = 1)
    {
        if (qos > 0) {
            std::unique_lock lock(m_);
            changed_.wait(lock, [&] { return sent_ - acknowledged_ < Window; });
            ++sent_;
        }
        mosquitto_publish(mosq_, nullptr, topic.constData(), static_cast<int>(payload.size()),
            payload.constData(), qos, false);
    }
    // When the broker acknowledged the last publish; 0 when it did not in time.
    std::int64_t AwaitAllAcknowledged()
    {
        std::unique_lock lock(m_);
        const bool all
            = changed_.wait_for(lock, std::chrono::seconds(60), [&] { return acknowledged_ >= sent_; });
        return all ? lastAckNs_ : 0;
    }
    // Waits until every topic shows its payload; returns when the last of
    // them changed, 0 when they did not in time.
    std::int64_t Await(const QMap<QByteArray, QByteArray> &expected, int seconds = 60)
    {
        std::unique_lock lock(m_);
        const bool shown = changed_.wait_for(lock, std::chrono::seconds(seconds), [&] {
            for (auto it = expected.begin(); it != expected.end(); ++it) {
                if (last_.value(it.key()) != it.value())
                    return false;
            }
            return true;
        });
        return shown ? lastChangeNs_ : 0;
    }

    // Waits for count messages in all; returns when the last came, 0 when
    // they did not in time.
    std::int64_t AwaitReceived(std::int64_t count)
    {
        std::unique_lock lock(m_);
        const bool all
            = changed_.wait_for(lock, std::chrono::seconds(60), [&] { return received_ >= count; });
        return all ? lastChangeNs_ : 0;
    }

private:
    mosquitto *mosq_ = nullptr;
    std::mutex m_;
    std::condition_variable changed_;
    QMap<QByteArray, QByteArray> last_;
    std::int64_t lastChangeNs_ = 0;
    std::int64_t sent_ = 0;
    std::int64_t acknowledged_ = 0;
    std::int64_t lastAckNs_ = 0;
    std::int64_t received_ = 0;
};

QMap<QByteArray, QByteArray> StateTopics(const QByteArray &base, std::uint8_t pattern)
{
    QMap<QByteArray, QByteArray> topics;
    for (int c = 0; c < Channels; ++c)
        topics.insert(base + "channel/" + QByteArray::number(c + 1), (pattern >> c) & 1 ? "ON" : "OFF");
    topics.insert(base + "pattern", QByteArray::number(pattern));
    return topics;
}
// The floor under the settle time of a QoS 0 flood: the broker handing the
// same number of messages to a subscriber that does nothing with them.
void BareSubscriber(std::uint16_t brokerPort, int commands)
{
    Client bare(brokerPort);
    bare.Subscribe("bare/#");
    // The subscription is in place once the broker hands back a message.
    Client sender(brokerPort);
    sender.Publish("bare/ready", "ready", 1);
    if (!bare.AwaitReceived(1)) {
        std::printf("bare subscriber: no subscription\n");
        return;
    }
    const std::int64_t start = MonotonicNs();
    for (int i = 0; i < commands; ++i)
        sender.Publish("bare/channel/1/set", i % 2 ? "ON" : "OFF", 0);
    sender.Publish("bench/flood/end", "end");
    const std::int64_t lastSent = sender.AwaitAllAcknowledged();
    const std::int64_t received = bare.AwaitReceived(commands + 1);
    if (!lastSent || !received) {
        std::printf("bare subscriber: not every message arrived\n");
        return;
    }
    std::printf("QoS 0 to a bare libmosquitto subscriber: taken in %.2f s, the last one arrived %.3f s "
                "later\n",
        Seconds(lastSent - start), Seconds(std::max<std::int64_t>(0, received - lastSent)));
}

// One flood against a service of its own; 0 when the figures keep their limits.
int Flood(const QTemporaryDir &dir, std::uint16_t brokerPort, int qos, int commands)
{
    // A name of its own: the state the other flood left stays retained.
    const QString name = QStringLiteral("flood-qos%1").arg(qos);
    const QByteArray base = "zrl8/" + name.toUtf8() + "/";
    const QString trace = dir.filePath(name + QStringLiteral(".trace"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZRL8_PORT_DRIVER"), QStringLiteral("trace:") + trace);
    env.insert(QStringLiteral("ZRL8_LOCK_DIR"), dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
    QProcess service;
    service.setProcessEnvironment(env);
    service.setStandardErrorFile(dir.filePath(name + QStringLiteral(".log")));
    service.start(QStringLiteral(ZRL8_RUNTIME_DIR "/zrl8"),
        { QStringLiteral("serve"), QStringLiteral("--mqtt"),
            QStringLiteral("mqtt://127.0.0.1:%1").arg(brokerPort), QStringLiteral("--name"), name });
    service.waitForStarted();
    const qint64 pid = service.processId();
    // Ended on every way out, so that the next flood runs alone.
    struct Ending {
        QProcess &process;
        ~Ending()
        {
            process.terminate();
            process.waitForFinished();
        }
    } ending { service };

    int code = 0;
    {
        Client observer(brokerPort);
        observer.Subscribe(base + "channel/+");
        observer.Subscribe(base + "pattern");
        if (!observer.Await(StateTopics(base, 0), 20)) {
            std::printf("the service did not come online\n");
            return 1;
        }
        const Usage idle = ProcessUsage(pid);

        // The relays as the commands leave them, worked out beside them.
        std::mt19937 random(8);
        std::uint8_t pattern = 0;
        // The service writes all-off once it serves, then each change.
        std::size_t writes = 1;
        Client sender(brokerPort);
        const std::int64_t start = MonotonicNs();
        for (int i = 0; i < commands; ++i) {
            const std::uint8_t before = pattern;
            const unsigned pick = random() % 10;
            if (pick < 8) {
                const bool on = random() % 2;
                sender.Publish(
                    base + "channel/" + QByteArray::number(pick + 1) + "/set", on ? "ON" : "off", qos);
                pattern = on ? pattern | (1u << pick) : pattern & ~(1u << pick);
            } else {
                pattern = static_cast<std::uint8_t>(random());
                sender.Publish(base + "pattern/set", QByteArray::number(pattern), qos);
            }
            writes += pattern != before;
        }
        // The broker takes one connection's messages in order: once it
        // acknowledged this one, it has every command.
        if (qos == 0)
            sender.Publish("bench/flood/end", "end");
        const std::int64_t lastSent = sender.AwaitAllAcknowledged();
        if (!lastSent) {
            std::printf("the broker did not take every command\n");
            return 1;
        }
        std::printf("QoS %d: %d commands taken by the broker in %.2f s (%.0f per second)\n", qos, commands,
            Seconds(lastSent - start), commands / Seconds(lastSent - start));
        // Shown once every command reached the port and the topics show the
        // state they left; a state shown early by chance counts from the last
        // write.
        std::int64_t shown = observer.Await(StateTopics(base, pattern));
        std::vector<std::int64_t> stamps;
        const auto traceEnd = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (shown && (stamps = TraceStamps(trace)).size() < writes
            && std::chrono::steady_clock::now() < traceEnd)
            QThread::msleep(200);
        if (stamps.size() != writes) {
            std::printf("the port saw %zu writes, not %zu: commands were lost\n", stamps.size(), writes);
            code = 1;
        }
        if (shown)
            shown = observer.Await(StateTopics(base, pattern));
        if (shown && !stamps.empty())
            shown = std::max(shown, stamps.back());
        if (!shown) {
            std::printf("the state topics never showed the last state 0x%02x\n", pattern);
            code = 1;
        } else {
            const double settle = Seconds(std::max<std::int64_t>(0, shown - lastSent));
            std::printf("settle: last command to last state shown %.3f s (limit %.1f s)%s\n", settle,
                SettleLimitSeconds, settle <= SettleLimitSeconds ? "" : "  MISSED");
            if (settle > SettleLimitSeconds)
                code = 1;
        }

        // What the broker keeps for the next client to come is the last state.
        Client later(brokerPort);
        later.Subscribe(base + "channel/+");
        later.Subscribe(base + "pattern");
        if (!later.Await(StateTopics(base, pattern), 20)) {
            std::printf("the retained state is not the last state\n");
            code = 1;
        }

        // Settled: the resident size has not moved by more than 1% for 2 s.
        long rss = ProcessUsage(pid).rssKb;
        auto steadySince = std::chrono::steady_clock::now();
        const auto giveUp = steadySince + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() - steadySince < std::chrono::seconds(2)
            && std::chrono::steady_clock::now() < giveUp) {
            QThread::msleep(100);
            const long now = ProcessUsage(pid).rssKb;
            if (std::abs(now - rss) > rss / 100) {
                rss = now;
                steadySince = std::chrono::steady_clock::now();
            }
        }
        const Usage after = ProcessUsage(pid);
        const double afterMb = after.rssKb / 1024.0;
        std::printf("memory: before the flood %.1f MB, after it settled %.1f MB (limit %.0f MB)%s, peak "
                    "%.1f MB; CPU %.2f s\n",
            idle.rssKb / 1024.0, afterMb, MemoryLimitMb, afterMb < MemoryLimitMb ? "" : "  MISSED",
            after.peakRssKb / 1024.0, after.cpuSeconds - idle.cpuSeconds);
        if (afterMb >= MemoryLimitMb)
            code = 1;
    }
    return code;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int commands = argc > 1 ? std::max(1, atoi(argv[1])) : DefaultCommands;
    mosquitto_lib_init();

    QTemporaryDir dir;
    int code = 0;
    // QoS 1 against the broker as Debian ships it: its queue of 1,000
    // messages per client is what a service that reads too slowly overruns.
    if (argc <= 2 || atoi(argv[2]) == 1) {
        QTemporaryDir stockDir;
        const BenchBroker stock(stockDir);
        if (!stock.Started()) {
            std::printf("mosquitto does not start\n");
            return 1;
        }
        code |= Flood(dir, stock.Port(), 1, commands);
    }
    if (argc > 2 && atoi(argv[2]) != 0)
        return code;
    // The broker's default queue of 1,000 messages per client drops the
    // overflow of a QoS 0 flood the service cannot read as fast (QoS 0 is
    // at most once), and the relays end on whichever command came through
    // last; with room for the whole flood the last state is known, and the
    // settle time shows how long the service takes to work through it.
    const BenchBroker broker(dir, QStringLiteral("max_queued_messages 0\n"));
    if (!broker.Started()) {
        std::printf("mosquitto does not start\n");
        return 1;
    }
    code |= Flood(dir, broker.Port(), 0, commands);
    BareSubscriber(broker.Port(), commands);
    return code;
}
