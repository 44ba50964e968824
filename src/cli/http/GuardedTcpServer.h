#pragma once

#include <QSslConfiguration>
#include <QTcpServer>
#include <optional>

class QTcpSocket;

// The listening socket in front of the HTTP server. Qt's HTTP server reads
// whatever a client sends for as long as it sends it; this puts the bounds a
// service open to a network needs around every connection before the server
// sees it: at most so many connections, at most so many bytes of one request,
// and a request must be complete within a time, or the connection is closed.
// With a TLS configuration it does the handshake first (within the same time)
// and hands on only connections that are encrypted.
class GuardedTcpServer : public QTcpServer {
    Q_OBJECT

public:
    static constexpr int RequestTimeoutMs = 10'000;
    static constexpr qint64 MostRequestBytes = 64 * 1024;
    static constexpr int MostConnections = 128;

    explicit GuardedTcpServer(std::optional<QSslConfiguration> tls, QObject *parent = nullptr);

    // A whole request of socket has been read: its byte count and time start anew.
    static void RequestDone(QTcpSocket *socket);
    // socket carries a push stream from now on: no more time limit.
    static void Streaming(QTcpSocket *socket);

protected:
    void incomingConnection(qintptr handle) override;

private:
    void Guard(QTcpSocket *socket);

    std::optional<QSslConfiguration> tls_;
    int open_ = 0;
};
