// `zrl8 serve --http` with an unfriendly host on the same network, measured
// from outside: the built program on the trace driver and a free loopback
// port, the unfriendly host at 127.0.0.2 (and 127.0.0.3), everybody else at
// 127.0.0.1.
//   1. A slow attack: 128 connections that say nothing, or start a request
//      and never end it, each opened again as soon as the service closes it.
//      Meanwhile 200 GET /api/state from the other address, one connection
//      each: the share answered 200, before and during the attack; plain and
//      TLS (the attack's connections never start their handshake).
//   2. 32 push streams that never read while a program of 5 ms steps plays
//      for 10 s: the service's RSS, and how many streams it closed.
//      "bench_lan streams SECONDS" measures only this, for another time.

#include "BenchSupport.h"
#include "ProcessUsage.h"
#include "WebTestSupport.h"
#include "progflow/core/AblFormat.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
constexpr int AttackConnections = 128;
constexpr int Requests = 200;
constexpr int Streams = 32;
constexpr int DefaultPlaySeconds = 10;
constexpr int StepMs = 5;
constexpr int ProgramSteps = 200;

// Keeps its connections open, whatever the service does with them.
class SlowAttack {
public:
    SlowAttack(quint16 port, bool sendsAStart)
        : port_(port)
        , start_(sendsAStart)
    {
        for (int i = 0; i < AttackConnections; ++i)
            sockets_.push_back(Open());
    }

    // Opens again what the service closed.
    int Renew()
    {
        QCoreApplication::processEvents();
        int renewed = 0;
        for (auto &socket : sockets_) {
            if (socket->state() == QAbstractSocket::UnconnectedState) {
                socket = Open();
                ++renewed;
            }
        }
        return renewed;
    }

private:
    std::unique_ptr<QTcpSocket> Open()
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->bind(QHostAddress(QStringLiteral("127.0.0.2")));
        if (start_) {
            QTcpSocket *raw = socket.get();
            QObject::connect(raw, &QTcpSocket::connected, raw,
                [raw] { raw->write("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "); });
        }
        socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port_);
        return socket;
    }

    quint16 port_;
    bool start_;
    std::vector<std::unique_ptr<QTcpSocket>> sockets_;
};

double Answered(quint16 port, const QList<QSslCertificate> &ca, SlowAttack *attack, int &renewed)
{
    int ok = 0;
    for (int i = 0; i < Requests; ++i) {
        if (attack)
            renewed += attack->Renew();
        ok += Call(port, "GET", "/api/state", {}, {}, ca).status == 200 ? 1 : 0;
    }
    return 100.0 * ok / Requests;
}

void AttackFigures(bool tls)
{
    WebService service;
    QList<QSslCertificate> ca;
    QStringList args { QStringLiteral("--http"), QStringLiteral("127.0.0.1:0") };
    if (tls) {
        ca = MakeCertificate(service);
        args += TlsArguments(service);
    }
    if ((tls && ca.isEmpty()) || !service.Start(args)) {
        std::printf("the service did not start\n");
        return;
    }
    int renewed = 0;
    const double before = Answered(service.Port(), ca, nullptr, renewed);
    for (const bool sendsAStart : { false, true }) {
        SlowAttack attack(service.Port(), sendsAStart);
        renewed = 0;
        const std::int64_t start = MonotonicNs();
        const double during = Answered(service.Port(), ca, &attack, renewed);
        const double seconds = double(MonotonicNs() - start) / 1e9;
        std::printf("%-5s %-26s answered for 127.0.0.1: %5.1f %% before, %5.1f %% during (%.1f s, %d "
                    "attack connections opened again)\n",
            tls ? "TLS" : "plain", sendsAStart ? "half a request each:" : "silent connections:", before,
            during, seconds, renewed);
    }
}

void StreamFigures(int playSeconds)
{
    WebService service;
    std::vector<ProgramStep> steps(ProgramSteps);
    for (int i = 0; i < ProgramSteps; ++i) {
        steps[static_cast<std::size_t>(i)].Pattern = static_cast<std::uint8_t>(i);
        steps[static_cast<std::size_t>(i)].Milliseconds = StepMs;
    }
    QFile program(service.Path(QStringLiteral("fast.abl")));
    if (!program.open(QIODevice::WriteOnly) || program.write(EncodeAbl(steps)) < 0) {
        std::printf("cannot write the program\n");
        return;
    }
    program.close();
    if (!service.Start({ QStringLiteral("--http"), QStringLiteral("127.0.0.1:0") })) {
        std::printf("the service did not start\n");
        return;
    }
    const qint64 pid = service.Process().processId();
    const Usage idle = ProcessUsage(pid);
    std::vector<std::unique_ptr<QTcpSocket>> streams;
    for (int i = 0; i < Streams; ++i) {
        streams.push_back(ConnectFrom(i % 2 ? "127.0.0.2" : "127.0.0.3", service.Port()));
        streams.back()->setReadBufferSize(1024);
        streams.back()->write("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        streams.back()->waitForBytesWritten(5000);
    }
    const HttpAnswer play = Call(
        service.Port(), "POST", "/api/program/play", { Changing }, "{\"file\":\"fast.abl\",\"repeat\":true}");
    if (play.status != 200) {
        std::printf("the program did not play: %d\n", play.status);
        return;
    }
    long most = 0;
    const std::int64_t start = MonotonicNs();
    while (MonotonicNs() - start < std::int64_t(playSeconds) * 1'000'000'000) {
        most = std::max(most, ProcessUsage(pid).rssKb);
        QThread::msleep(100);
    }
    const Usage after = ProcessUsage(pid);
    const qsizetype writes = service.Trace().count('\n');
    Call(service.Port(), "POST", "/api/program/stop", { Changing });
    std::printf("%d non-reading streams, %d ms steps for %d s: RSS %.1f MB idle, at most %.1f MB while "
                "playing (peak %.1f MB); %lld port writes; %lld streams closed for falling behind\n",
        Streams, StepMs, playSeconds, idle.rssKb / 1024.0, most / 1024.0, after.peakRssKb / 1024.0,
        static_cast<long long>(writes),
        static_cast<long long>(service.Stderr().count("behind; its push stream is closed")));
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc < 2 || QByteArray(argv[1]) != "streams") {
        AttackFigures(false);
        AttackFigures(true);
    }
    StreamFigures(argc > 2 ? std::max(1, atoi(argv[2])) : DefaultPlaySeconds);
    return 0;
}
