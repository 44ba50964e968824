// `zrl8 serve` as a home automation uses it: the built program on the trace
// driver, a real mosquitto on a loopback port, measured from outside.
//   1. Command to port write: a client publishes channel/1/set ON and OFF in
//      turn, 1,000 times, each after the previous one's state came back; the
//      latency runs from the publish to the trace's monotonic stamp of the write.
//   2. Idle service with MQTT (plain, and with the switch clock): CPU seconds
//      per second and peak RSS over a window (30 s; "bench_mqtt IDLE_SECONDS"
//      for another).

#include "BenchBroker.h"
#include "BenchSupport.h"
#include "ProcessUsage.h"
#include "swclock/core/SwClockFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <mosquitto.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

namespace {
constexpr int Commands = 1000;
constexpr int DefaultIdleSeconds = 30;
const char *const Name = "bench";

// A client that keeps the last payload of each topic and wakes a waiter.
class Client {
public:
    explicit Client(std::uint16_t port)
    {
        // With a null id the library makes one up, which it permits only for a clean session,
        // hence the true. The this pointer comes back as self in the message callback.
        mosq_ = mosquitto_new(nullptr, true, this);
        // Without this, Nagle's algorithm could hold back a small publish and add to the measured
        // latency.
        mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
        // Runs on the network thread that mosquitto_loop_start starts, while Await reads the same
        // map on the caller's thread; hence the lock.
        mosquitto_message_callback_set(mosq_, [](mosquitto *, void *self, const mosquitto_message *m) {
            auto *client = static_cast<Client *>(self);
            std::lock_guard lock(client->m_);
            // The payload is copied because the library frees the message once the callback
            // returns.
            client->last_[QByteArray(m->topic)]
                = QByteArray(static_cast<const char *>(m->payload), m->payloadlen);
            client->changed_.notify_all();
        });
        mosquitto_connect(mosq_, "127.0.0.1", port, 30);
        mosquitto_loop_start(mosq_);
    }
    ~Client()
    {
        // The order matters: the disconnect lets the network thread end, the unforced stop joins
        // that thread, and only then may the handle it used be freed.
        mosquitto_disconnect(mosq_);
        mosquitto_loop_stop(mosq_, false);
        mosquitto_destroy(mosq_);
    }
    void Subscribe(const char *topic) { mosquitto_subscribe(mosq_, nullptr, topic, 1); }
    void Publish(const QByteArray &topic, const QByteArray &payload)
    {
        mosquitto_publish(mosq_, nullptr, topic.constData(), static_cast<int>(payload.size()),
            payload.constData(), 1, false);
    }
    // Tests the last stored payload, so a message that came before the call counts too, and a
    // repeat of the same payload cannot be told from the old one. Returns false after 20 s without
    // a match.
    bool Await(const QByteArray &topic, const QByteArray &payload)
    {
        std::unique_lock lock(m_);
        return changed_.wait_for(
            lock, std::chrono::seconds(20), [&] { return last_.value(topic) == payload; });
    }

private:
    mosquitto *mosq_ = nullptr;
    std::mutex m_;
    std::condition_variable changed_;
    // Guarded by m_; a topic not heard from yet reads as an empty payload.
    QMap<QByteArray, QByteArray> last_;
};

// One run of the built program, started by the constructor and ended by the destructor.
class Service {
public:
    Service(
        const QTemporaryDir &dir, std::uint16_t brokerPort, const QStringList &extra, const QString &trace)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZRL8_PORT_DRIVER"), QStringLiteral("trace:") + trace);
        // Locks and configuration go to the temporary directory, apart from those of the user
        // running the benchmark.
        env.insert(QStringLiteral("ZRL8_LOCK_DIR"), dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
        process_.setProcessEnvironment(env);
        // Each start truncates the log, so it holds only the latest run in this directory.
        process_.setStandardErrorFile(dir.filePath(QStringLiteral("serve.log")));
        process_.start(QStringLiteral(ZRL8_RUNTIME_DIR "/zrl8"),
            QStringList { QStringLiteral("serve"), QStringLiteral("--mqtt"),
                QStringLiteral("mqtt://127.0.0.1:%1").arg(brokerPort), QStringLiteral("--name"),
                QString::fromLatin1(Name) }
                + extra);
        // Waits only for the process to exist; callers wait for an MQTT message to know that it
        // serves.
        process_.waitForStarted();
    }
    ~Service()
    {
        process_.terminate();
        process_.waitForFinished();
    }
    qint64 Pid() const { return process_.processId(); }

private:
    QProcess process_;
};

void MeasureIdle(const QTemporaryDir &dir, std::uint16_t brokerPort, const char *what,
    const QStringList &extra, int seconds)
{
    // Declared before the service, so it subscribes before the process starts and outlives it on
    // return.
    Client client(brokerPort);
    client.Subscribe("zrl8/bench/status");
    const QString trace = dir.filePath(QStringLiteral("idle-%1.trace").arg(QString::fromLatin1(what)));
    Service service(dir, brokerPort, extra, trace);
    if (!client.Await("zrl8/bench/status", "online")) {
        std::printf("idle %s: the service did not come online\n", what);
        return;
    }
    const Usage before = ProcessUsage(service.Pid());
    const auto start = std::chrono::steady_clock::now();
    // Blocks only this thread; the client's network thread goes on.
    QThread::sleep(static_cast<unsigned long>(seconds));
    const Usage after = ProcessUsage(service.Pid());
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // CPU time is the difference of the two samples, so start-up is left out: 0.015 s used over 30
    // s prints as 0.00050 s/s.
    std::printf("idle %-10s over %4.0f s: CPU %.5f s/s, peak RSS %.1f MB\n", what, elapsed,
        (after.cpuSeconds - before.cpuSeconds) / elapsed, after.peakRssKb / 1024.0);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Text that is no number becomes 0 in atoi and is raised to 1. Only the idle windows depend on
    // this.
    const int idleSeconds = argc > 1 ? std::max(1, atoi(argv[1])) : DefaultIdleSeconds;
    mosquitto_lib_init();

    // Declared ahead of the broker and the services, so the directory is removed after they are
    // gone.
    QTemporaryDir dir;
    const BenchBroker broker(dir);
    if (!broker.Started()) {
        std::printf("mosquitto does not start\n");
        return 1;
    }
    const std::uint16_t brokerPort = broker.Port();

    {
        Client client(brokerPort);
        client.Subscribe("zrl8/bench/channel/1");
        const QString trace = dir.filePath(QStringLiteral("latency.trace"));
        Service service(dir, brokerPort, {}, trace);
        // Starting from OFF makes the first command, ON, a real change of state.
        if (!client.Await("zrl8/bench/channel/1", "OFF")) {
            std::printf("the service did not come online\n");
            return 1;
        }
        // The service writes all-off once it serves; the commands come after that.
        WaitFor([&] { return !TraceStamps(trace).empty(); });
        // Writes made up to here belong to no command; the count is the offset to the first
        // command's stamp.
        const std::size_t writesBefore = TraceStamps(trace).size();
        std::vector<std::int64_t> sent;
        for (int i = 0; i < Commands; ++i) {
            // Alternating is what lets Await tell a new answer from the previous one.
            const QByteArray state = i % 2 == 0 ? "ON" : "OFF";
            // Taken before the publish, so the client's own sending is part of the latency.
            sent.push_back(MonotonicNs());
            client.Publish("zrl8/bench/channel/1/set", state);
            if (!client.Await("zrl8/bench/channel/1", state)) {
                std::printf("command %d got no answer\n", i);
                return 1;
            }
        }
        // The last state message may arrive before its write can be read from the trace, so the
        // file is polled until it has enough stamps.
        if (!WaitFor([&] { return TraceStamps(trace).size() >= writesBefore + Commands; })) {
            std::printf("not every command reached the port\n");
            return 1;
        }
        const std::vector<std::int64_t> stamps = TraceStamps(trace);
        std::vector<double> latencies;
        // Pairs by position, which relies on one write per command, in order: with 1 earlier
        // write, command 0 takes stamps[1], and a gap of 1,500,000 ns gives 1.5 ms.
        for (int i = 0; i < Commands; ++i)
            latencies.push_back(double(stamps[writesBefore + i] - sent[i]) / 1e6);
        std::printf("command to port write over %d commands: median %.3f ms, p99 %.3f ms, max %.3f ms\n",
            Commands, Percentile(latencies, 0.5), Percentile(latencies, 0.99), Percentile(latencies, 1.0));
    }

    MeasureIdle(dir, brokerPort, "serve", {}, idleSeconds);
    SwitchTable table = FreshTable();
    table.Channels[0][0].OnHour = 3;
    table.Channels[0][0].OffHour = 4;
    QFile schedule(dir.filePath(QStringLiteral("Switch.tim")));
    schedule.open(QIODevice::WriteOnly);
    schedule.write(EncodeSwitchTim(table));
    // Closing flushes the buffered bytes, so the service, another process, finds the whole
    // schedule.
    schedule.close();
    MeasureIdle(
        dir, brokerPort, "serve+clock", { QStringLiteral("--clock"), schedule.fileName() }, idleSeconds);

    return 0;
}
