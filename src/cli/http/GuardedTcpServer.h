#pragma once

#include <QHash>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QTcpServer>
#include <optional>

class QTcpSocket;

// The listening socket in front of the HTTP server. Qt's HTTP server reads
// whatever a client sends for as long as it sends it; this puts the bounds a
// service open to a network needs around every connection before the server
// sees it: at most so many connections in all and from one address, at most
// so many bytes of one request, and a request must be complete within a time,
// or the connection is closed. With a TLS configuration it does the handshake
// first (within the same time) and hands on only connections that are
// encrypted.
class GuardedTcpServer : public QTcpServer {
    Q_OBJECT

public:
    static constexpr int RequestTimeoutMs = 5'000;
    static constexpr qint64 MostRequestBytes = 64 * 1024;
    static constexpr int MostConnections = 128;
    // One host may not fill the places of all others.
    static constexpr int MostConnectionsPerAddress = 16;
    static constexpr qint64 MostQueuedPushBytes = 256 * 1024;

    explicit GuardedTcpServer(std::optional<QSslConfiguration> tls, QObject *parent = nullptr);

    // A request whose request line begins with lineStart may be up to bytes
    // long: the one call that carries a large body, and no other, gets room.
    void AllowLarger(const QByteArray &lineStart, qint64 bytes);

    // A whole request of socket has been read: its byte count and time start anew.
    static void RequestDone(QTcpSocket *socket);
    // socket carries a push stream from now on: no more time limit.
    static void Streaming(QTcpSocket *socket);
    // Queues bytes on a push stream; false when its reader has fallen so far
    // behind that the stream is closed instead.
    static bool Push(QTcpSocket *socket, const QByteArray &bytes);
    // Whether the client wants the connection closed after the answer to its
    // request: HTTP/1.0, or HTTP/1.1 with `Connection: close`. Call it before
    // RequestDone.
    static bool LastRequest(QTcpSocket *socket, const QByteArray &connectionHeader);

protected:
    void incomingConnection(qintptr handle) override;

private:
    void Guard(QTcpSocket *socket);

    std::optional<QSslConfiguration> tls_;
    QByteArray largeLineStart_;
    qint64 mostLargeBytes_ = MostRequestBytes;
    int open_ = 0;
    QHash<QHostAddress, int> perAddress_;
};
