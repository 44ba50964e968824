#pragma once

// Starts `zrl8 serve --http` as its own process on a free loopback port with
// the trace driver, and speaks plain HTTP/1.1 to it over one socket per
// request, so that every byte on the wire is the test's choice.

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>

#include <algorithm>

struct HttpAnswer {
    int status = 0; // 0: the connection closed without an answer
    QByteArray headers;
    QByteArray body;
};

class WebService {
public:
    explicit WebService(const QString &program)
        : program_(program)
    {
    }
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
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZRL8_PORT_DRIVER", "trace:" + TracePath());
        env.insert("XDG_CONFIG_HOME", dir_.path());
        env.insert("HOME", dir_.path());
        env.insert("XDG_STATE_HOME", Path(QStringLiteral("state")));
        env.remove("STATE_DIRECTORY");
        process_.setProcessEnvironment(env);
        process_.setWorkingDirectory(dir_.path());
        process_.setStandardErrorFile(Path(QStringLiteral("serve.log")));
        process_.start(program_, QStringList { QStringLiteral("serve") } + args);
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

    void Stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished(2000);
    }

    QProcess &Process() { return process_; }
    quint16 Port() const { return port_; }

private:
    QString program_;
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
