#pragma once

// Starts `zrl8 serve --http` as its own process on a free loopback port with
// the trace driver, and speaks plain HTTP/1.1 to it over one socket per
// request, so that every byte on the wire is the test's choice.

#include "ProgramRun.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

struct HttpAnswer {
    int status = 0; // 0: the connection closed without an answer
    QByteArray headers;
    QByteArray body;
};

class WebService {
public:
    WebService() = default;
    ~WebService() { Stop(); }

    QString Path(const QString &name) const { return dir_.filePath(name); }
    QString TracePath() const { return Path(QStringLiteral("port.trace")); }
    QByteArray Trace() const
    {
        QFile file(TracePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
    }
    // What the service logged so far. It logs to a file, so that a service
    // that logs much never waits for a reader of a pipe.
    QByteArray Stderr() const
    {
        QFile file(Path(QStringLiteral("serve.log")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Starts with args after "serve"; true once the log names the port.
    bool Start(const QStringList &args, int timeoutMs = 10'000)
    {
        process_.setStandardErrorFile(Path(QStringLiteral("serve.log")));
        StartProgram(process_, dir_.path(), QStringList { QStringLiteral("serve") } + args,
            TracedProgramEnvironment(dir_.path(), TracePath()));
        static const QRegularExpression serving(
            QStringLiteral("serving the web page on https?://[^ ]+:(\\d+)/"));
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs && process_.state() != QProcess::NotRunning) {
            process_.waitForFinished(50);
            const auto match = serving.match(QString::fromUtf8(Stderr()));
            if (match.hasMatch()) {
                port_ = static_cast<quint16>(match.captured(1).toUInt());
                return true;
            }
        }
        return false;
    }

    void Stop() { StopProcess(process_); }

    QProcess &Process() { return process_; }
    quint16 Port() const { return port_; }

private:
    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
};

// Reads one answer from socket (headers and a Content-Length body), or
// until it closes.
inline HttpAnswer ReadAnswer(QTcpSocket &socket, int timeoutMs = 5000)
{
    QByteArray data;
    QElapsedTimer timer;
    timer.start();
    HttpAnswer answer;
    while (timer.elapsed() < timeoutMs) {
        const qsizetype end = data.indexOf("\r\n\r\n");
        if (end >= 0) {
            answer.headers = data.left(end);
            const auto match = QRegularExpression(QStringLiteral("(?i)content-length: *(\\d+)"))
                                   .match(QString::fromLatin1(answer.headers));
            const qsizetype length = match.hasMatch() ? match.captured(1).toLongLong() : -1;
            if (length >= 0 && data.size() >= end + 4 + length) {
                answer.body = data.mid(end + 4, length);
                break;
            }
        }
        if (socket.state() != QAbstractSocket::ConnectedState && !socket.bytesAvailable())
            break;
        if (!socket.waitForReadyRead(100) && socket.state() != QAbstractSocket::ConnectedState)
            data += socket.readAll();
        data += socket.readAll();
    }
    if (data.startsWith("HTTP/1."))
        answer.status = data.mid(9, 3).toInt();
    if (answer.headers.isEmpty())
        answer.headers = data;
    return answer;
}

// One request on a fresh connection (TLS when ca is given: the certificate to trust).
inline HttpAnswer Call(quint16 port, const QByteArray &method, const QByteArray &path,
    const QList<QByteArray> &headers = {}, const QByteArray &body = {}, const QList<QSslCertificate> &ca = {})
{
    QSslSocket socket;
    if (ca.isEmpty()) {
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!socket.waitForConnected(5000))
            return {};
    } else {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setCaCertificates(ca);
        socket.setSslConfiguration(config);
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        if (!socket.waitForEncrypted(5000))
            return {};
    }
    QByteArray request = method + ' ' + path + " HTTP/1.1\r\n";
    if (std::none_of(
            headers.begin(), headers.end(), [](const QByteArray &h) { return h.startsWith("Host:"); }))
        request += "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    for (const QByteArray &header : headers)
        request += header + "\r\n";
    if (!body.isEmpty() || method == "POST")
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    request += "\r\n" + body;
    socket.write(request);
    return ReadAnswer(socket);
}

constexpr char Changing[] = "X-Requested-By: zrl8";

// A connection to the service from another loopback address than the tests'
// own (on Linux all of 127/8 is this computer): one host among several.
inline std::unique_ptr<QTcpSocket> ConnectFrom(const char *from, quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->bind(QHostAddress(QString::fromLatin1(from)));
    socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    socket->waitForConnected(5000);
    return socket;
}

// A self-signed certificate for 127.0.0.1 as cert.pem and key.pem in the
// service's folder; what a client must trust, empty when openssl failed.
inline QList<QSslCertificate> MakeCertificate(const WebService &service)
{
    const QString cert = service.Path(QStringLiteral("cert.pem")),
                  key = service.Path(QStringLiteral("key.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
        { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
            "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert });
    if (!openssl.waitForFinished(60'000) || openssl.exitCode() != 0)
        return {};
    QFile pem(cert);
    return pem.open(QIODevice::ReadOnly) ? QSslCertificate::fromDevice(&pem) : QList<QSslCertificate>();
}

// The arguments of serve that use that certificate.
inline QStringList TlsArguments(const WebService &service)
{
    return { QStringLiteral("--http-cert"), service.Path(QStringLiteral("cert.pem")),
        QStringLiteral("--http-key"), service.Path(QStringLiteral("key.pem")) };
}
