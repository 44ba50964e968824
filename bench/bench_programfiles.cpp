// PUT /api/programs/NAME of the largest program the service takes (100,000
// steps) to `zrl8 serve --http`, the built program on a free loopback port:
// from the send to the whole answer, which comes once the file is saved; then
// the GET of it back. Each on a fresh connection, as the page sends them.

#include "BenchSupport.h"
#include "WebTestSupport.h"
#include "cli/http/WebProgramFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>
#include <vector>

namespace {
constexpr int Runs = 15;

QByteArray LargestProgram()
{
    QByteArray body = "{\"steps\":[";
    for (int n = 0; n < MostProgramFileSteps; ++n)
        body += (n > 0 ? ",{\"pattern\":" : "{\"pattern\":") + QByteArray::number(n % 256)
            + ",\"ms\":" + QByteArray::number(1000 + n) + '}';
    return body + "]}";
}

// The ms from the send to the answer; -1 when it failed.
double Timed(quint16 port, const QByteArray &request, int expected)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(5000))
        return -1;
    const std::int64_t start = MonotonicNs();
    socket.write(request);
    const HttpAnswer answer = ReadAnswer(socket, 60'000);
    const double ms = static_cast<double>(MonotonicNs() - start) / 1e6;
    return answer.status == expected ? ms : -1;
}

void Print(const char *what, const std::vector<double> &ms)
{
    const Sample sample(ms);
    std::printf("%-40s median %8.2f ms  p95 %8.2f ms  max %8.2f ms  (%zu runs)\n", what, sample.Median(),
        sample.Percentile(0.95), sample.Max(), sample.Count());
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    WebService service;
    QDir().mkpath(service.Path(QStringLiteral("programs")));
    if (!service.Start({ "--http", "127.0.0.1:0", "--programs", service.Path(QStringLiteral("programs")) })) {
        std::fprintf(stderr, "the service did not start: %s\n", service.Stderr().constData());
        return 1;
    }
    const QByteArray body = LargestProgram();
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(service.Port()) + "\r\n";
    const QByteArray put = "PUT /api/programs/large.abl HTTP/1.1\r\n" + host
        + "X-Requested-By: zrl8\r\nContent-Type: application/json\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    const QByteArray get = "GET /api/programs/large.abl HTTP/1.1\r\n" + host + "\r\n";

    std::vector<double> puts;
    std::vector<double> gets;
    for (int run = 0; run < Runs; ++run) {
        const double saved = Timed(service.Port(), put, 200);
        const double read = Timed(service.Port(), get, 200);
        if (saved < 0 || read < 0) {
            std::fprintf(stderr, "a request failed: %s\n", service.Stderr().constData());
            return 1;
        }
        puts.push_back(saved);
        gets.push_back(read);
    }
    std::printf("program of %d steps, a body of %.1f MB\n", MostProgramFileSteps, double(body.size()) / 1e6);
    Print("PUT /api/programs/NAME (saved)", puts);
    Print("GET /api/programs/NAME", gets);
    return 0;
}
