#pragma once

// A mosquitto of the benchmark's own, on a free loopback port, and the wait
// that polls for what it and the service do.

#include "LoopbackPort.h"

#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

// Waits for a condition, polling it; gives up after the timeout.
template <typename Condition> bool WaitFor(Condition condition, int timeoutMs = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QThread::msleep(5);
    }
    return true;
}

// Debian's broker leaves Nagle's algorithm on towards its clients, which puts
// a delayed acknowledgement (40 ms) into about one command in a hundred; the
// README recommends set_tcp_nodelay for a broker that switches relays, and
// the benchmarks measure with it. extraConfig adds lines of its own. The
// broker logs to broker.log in dir and is killed with this object.
class BenchBroker {
public:
    explicit BenchBroker(const QTemporaryDir &dir, const QString &extraConfig = {})
        : port_(FreeLoopbackPort())
    {
        QFile config(dir.filePath(QStringLiteral("mosquitto.conf")));
        config.open(QIODevice::WriteOnly);
        config.write(
            QStringLiteral("listener %1 127.0.0.1\npersistence false\nallow_anonymous true\nuser %2\n"
                           "set_tcp_nodelay true\n")
                .arg(port_)
                .arg(QString::fromLocal8Bit(getpwuid(getuid())->pw_name))
                .toUtf8()
            + extraConfig.toUtf8());
        config.close();
        process_.setStandardOutputFile(dir.filePath(QStringLiteral("broker.log")));
        process_.setStandardErrorFile(dir.filePath(QStringLiteral("broker.log")), QIODevice::Append);
        process_.start(QStringLiteral("/usr/sbin/mosquitto"), { QStringLiteral("-c"), config.fileName() });
        started_ = process_.waitForStarted() && WaitFor([this] { return Accepts(port_); });
    }
    ~BenchBroker()
    {
        process_.kill();
        process_.waitForFinished();
    }
    BenchBroker(const BenchBroker &) = delete;
    BenchBroker &operator=(const BenchBroker &) = delete;

    // Whether it runs and takes connections.
    bool Started() const { return started_; }
    std::uint16_t Port() const { return port_; }

private:
    std::uint16_t port_;
    QProcess process_;
    bool started_ = false;
};
