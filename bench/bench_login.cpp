// Password guessing against `zrl8 serve --http` with a login, measured from
// outside: the built program on the trace driver and a free loopback port.
// One host (127.0.0.2) sends wrong logins as fast as it is answered, on one
// kept-alive connection, for a while ("bench_login SECONDS", default 60):
//   1. the rate of tries checked before the back-off starts;
//   2. the rate of tries whose password was checked (401) after it started,
//      and the rate of all answers (mostly 429);
//   3. the right password from 127.0.0.1 meanwhile: the time to its answer.

#include "BenchSupport.h"
#include "WebTestSupport.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {
constexpr int DefaultSeconds = 60;

QByteArray Get(const QByteArray &credentials)
{
    return "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic " + credentials.toBase64()
        + "\r\n\r\n";
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : DefaultSeconds;
    WebService service;
    const QString login = service.Path(QStringLiteral("web-login"));
    QFile file(login);
    if (!file.open(QIODevice::WriteOnly) || file.write("anna:s3cret\n") < 0)
        return 1;
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    if (!service.Start({ QStringLiteral("--http"), QStringLiteral("127.0.0.1:0"),
            QStringLiteral("--http-password-file"), login })) {
        std::printf("the service did not start\n");
        return 1;
    }
    const quint16 port = service.Port();
    auto guesser = ConnectFrom("127.0.0.2", port);
    auto owner = ConnectFrom("127.0.0.1", port);
    // A try is one small write each way: no waiting for more to send.
    for (QTcpSocket *socket : { guesser.get(), owner.get() })
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const QByteArray wrong = Get("anna:guess");

    // 1. Until the first wait.
    int checked = 0;
    std::int64_t start = MonotonicNs();
    for (;;) {
        guesser->write(wrong);
        const int status = ReadAnswer(*guesser).status;
        if (status == 429)
            break;
        if (status != 401) {
            std::printf("a wrong login got %d\n", status);
            return 1;
        }
        ++checked;
    }
    const double before = double(MonotonicNs() - start) / 1e9;
    const int first = checked + 1;
    std::printf(
        "before the back-off: %d tries checked in %.4f s (%.0f/s)\n", checked, before, checked / before);

    // 2. and 3. Guessing on; the owner logs in now and then.
    checked = 0;
    int answers = 0;
    std::vector<double> ownerMs;
    start = MonotonicNs();
    std::int64_t nextOwner = start;
    while (MonotonicNs() - start < std::int64_t(seconds) * 1'000'000'000) {
        guesser->write(wrong);
        const int status = ReadAnswer(*guesser).status;
        ++answers;
        checked += status == 401 ? 1 : 0;
        if (status != 401 && status != 429) {
            std::printf("a wrong login got %d\n", status);
            return 1;
        }
        if (MonotonicNs() >= nextOwner) {
            const std::int64_t sent = MonotonicNs();
            owner->write(Get("anna:s3cret"));
            if (ReadAnswer(*owner).status != 200) {
                std::printf("the owner was refused\n");
                return 1;
            }
            ownerMs.push_back(double(MonotonicNs() - sent) / 1e6);
            nextOwner = MonotonicNs() + 1'000'000'000;
        }
    }
    const double elapsed = double(MonotonicNs() - start) / 1e9;
    std::printf("after the back-off started, over %.0f s: %.2f tries checked/s (%d), %.0f answers/s\n",
        elapsed, checked / elapsed, checked, answers / elapsed);
    std::printf(
        "the right password from another address meanwhile: %zu logins, median %.3f ms, max %.3f ms\n",
        ownerMs.size(), Median(ownerMs), Percentile(ownerMs, 1.0));
    const QByteArray log = service.Stderr();
    std::printf("log lines naming the guesser: %lld for %d tries\n",
        static_cast<long long>(log.count("127.0.0.2")), first + answers);
    return 0;
}
