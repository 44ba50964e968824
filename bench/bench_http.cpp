// `zrl8 serve --http` measured from outside: the built program on the trace
// driver and a free loopback port.
//   1. HTTP command to port write: POST /api/channels/1 on and off in turn,
//      1,000 times on one kept-alive connection, each after the answer to the
//      one before; from the send to the trace's monotonic stamp of the write.
//   2. A change to a page's update: the same POSTs with a push stream open;
//      from the send to the arrival of the pushed state.
//   3. Idle service: CPU seconds per second and peak RSS, with no page and
//      with 20 push streams open (20 s each; "bench_http IDLE_SECONDS" for another).
//   4. A burst of 2,000 GET /api/state over 20 connections, 100 rounds of one
//      request each: the time, and that the service still answers after it.

#include "BenchSupport.h"
#include "ProcessUsage.h"
#include "WebTestSupport.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {
constexpr int Commands = 1000;
constexpr int DefaultIdleSeconds = 20;
constexpr int Streams = 20;
constexpr int BurstConnections = 20;
constexpr int BurstRounds = 100;

double Percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0
                          : values[std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()))];
}

QByteArray Post(int channel, bool on)
{
    const QByteArray body = on ? "{\"on\":true}" : "{\"on\":false}";
    return "POST /api/channels/" + QByteArray::number(channel) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        + "X-Requested-By: zrl8\r\nContent-Type: application/json\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

void Report(const char *what, const std::vector<double> &ms)
{
    std::printf("%-28s n=%zu median %.3f ms, p99 %.3f ms, max %.3f ms\n", what, ms.size(),
        Percentile(ms, 0.5), Percentile(ms, 0.99), Percentile(ms, 1.0));
}

void Idle(WebService &service, const char *what, int seconds)
{
    const Usage before = ProcessUsage(service.Process().processId());
    const std::int64_t start = MonotonicNs();
    QThread::sleep(static_cast<unsigned long>(seconds));
    const double elapsed = double(MonotonicNs() - start) / 1e9;
    const Usage after = ProcessUsage(service.Process().processId());
    std::printf("idle %-22s over %4.0f s: CPU %.5f s/s, RSS %.1f MB (peak %.1f MB)\n", what, elapsed,
        (after.cpuSeconds - before.cpuSeconds) / elapsed, after.rssKb / 1024.0, after.peakRssKb / 1024.0);
}

// The service takes 16 connections from one address: the many come from two.
std::unique_ptr<QTcpSocket> Connect(quint16 port, int index = 0)
{
    auto socket = ConnectFrom(index % 2 ? "127.0.0.2" : "127.0.0.1", port);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return socket;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int idleSeconds = argc > 1 ? std::max(1, atoi(argv[1])) : DefaultIdleSeconds;
    WebService service;
    if (!service.Start({ QStringLiteral("--http"), QStringLiteral("127.0.0.1:0") })) {
        std::printf("the service did not start\n");
        return 1;
    }
    const quint16 port = service.Port();
    while (TraceStamps(service.TracePath()).empty())
        QThread::msleep(5);

    // 1. Command to port write.
    {
        auto socket = Connect(port);
        const std::size_t before = TraceStamps(service.TracePath()).size();
        std::vector<std::int64_t> sent;
        for (int i = 0; i < Commands; ++i) {
            sent.push_back(MonotonicNs());
            socket->write(Post(1, i % 2 == 0));
            socket->flush();
            if (ReadAnswer(*socket).status != 200) {
                std::printf("command %d failed\n", i);
                return 1;
            }
        }
        std::vector<std::int64_t> stamps;
        for (int tries = 0; tries < 400 && stamps.size() < before + Commands; ++tries) {
            stamps = TraceStamps(service.TracePath());
            QThread::msleep(5);
        }
        std::vector<double> ms;
        for (int i = 0; i < Commands && before + i < stamps.size(); ++i)
            ms.push_back(double(stamps[before + i] - sent[static_cast<std::size_t>(i)]) / 1e6);
        Report("HTTP command -> port write", ms);
    }

    // 2. A change to the pushed update.
    {
        auto stream = Connect(port);
        stream->write("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        // Counts the pushed states: the first on opening, then one per change.
        qsizetype states = 0;
        QByteArray tail;
        const auto awaitStates = [&](qsizetype count) {
            while (states < count) {
                if (!stream->bytesAvailable() && !stream->waitForReadyRead(5000))
                    return false;
                tail += stream->readAll();
                states += tail.count("event: state");
                tail = tail.right(16);
                states -= tail.count("event: state");
            }
            return true;
        };
        awaitStates(1);
        auto socket = Connect(port);
        std::vector<double> ms;
        for (int i = 0; i < Commands; ++i) {
            const std::int64_t start = MonotonicNs();
            socket->write(Post(2, i % 2 == 0));
            socket->flush();
            if (!awaitStates(i + 2)) {
                std::printf("no push for change %d\n", i);
                break;
            }
            ms.push_back(double(MonotonicNs() - start) / 1e6);
            ReadAnswer(*socket);
        }
        Report("change -> pushed to a page", ms);
    }

    // 3. Idle.
    Idle(service, "(no page open)", idleSeconds);
    {
        std::vector<std::unique_ptr<QTcpSocket>> streams;
        for (int i = 0; i < Streams; ++i) {
            streams.push_back(Connect(port, i));
            streams.back()->write("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            streams.back()->waitForReadyRead(5000);
        }
        Idle(service, "(20 push streams open)", idleSeconds);
    }

    // 4. Burst.
    {
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        for (int i = 0; i < BurstConnections; ++i)
            sockets.push_back(Connect(port, i));
        const QByteArray get = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        int ok = 0;
        const std::int64_t start = MonotonicNs();
        for (int round = 0; round < BurstRounds; ++round) {
            for (auto &socket : sockets)
                socket->write(get);
            for (auto &socket : sockets) {
                socket->flush();
                ok += ReadAnswer(*socket).status == 200 ? 1 : 0;
            }
        }
        const double seconds = double(MonotonicNs() - start) / 1e9;
        std::printf("burst of %d requests over %d connections: %.2f s, %.0f requests/s, %d answered 200\n",
            BurstConnections * BurstRounds, BurstConnections, seconds,
            BurstConnections * BurstRounds / seconds, ok);
        const bool alive = Call(port, "GET", "/api/state").status == 200;
        std::printf("after the burst the service %s\n", alive ? "still answers" : "DOES NOT ANSWER");
        const Usage usage = ProcessUsage(service.Process().processId());
        std::printf("peak RSS after everything: %.1f MB\n", usage.peakRssKb / 1024.0);
    }
    return 0;
}
