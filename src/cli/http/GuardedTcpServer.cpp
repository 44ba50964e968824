#include "cli/http/GuardedTcpServer.h"

#include <QSslSocket>
#include <QTimer>

namespace {
const char *const TimerName = "zrl8-request-timer";
const char *const BytesProperty = "zrl8-request-bytes";

QTimer *TimerOf(QTcpSocket *socket)
{
    return socket->findChild<QTimer *>(QLatin1String(TimerName), Qt::FindDirectChildrenOnly);
}
} // namespace

GuardedTcpServer::GuardedTcpServer(std::optional<QSslConfiguration> tls, QObject *parent)
    : QTcpServer(parent)
    , tls_(std::move(tls))
{
}

void GuardedTcpServer::RequestDone(QTcpSocket *socket)
{
    socket->setProperty(BytesProperty, 0);
    if (QTimer *timer = TimerOf(socket))
        timer->start();
}

void GuardedTcpServer::Streaming(QTcpSocket *socket)
{
    if (QTimer *timer = TimerOf(socket))
        timer->stop();
}

void GuardedTcpServer::incomingConnection(qintptr handle)
{
    QTcpSocket *socket = tls_ ? new QSslSocket(this) : new QTcpSocket(this);
    if (!socket->setSocketDescriptor(handle) || open_ >= MostConnections) {
        // Too many already: closed at once, before a byte is read.
        socket->abort();
        socket->deleteLater();
        return;
    }
    ++open_;
    connect(socket, &QObject::destroyed, this, [this] { --open_; });
    Guard(socket);
    if (!tls_) {
        addPendingConnection(socket);
        return;
    }
    auto *ssl = static_cast<QSslSocket *>(socket);
    ssl->setSslConfiguration(*tls_);
    connect(ssl, &QSslSocket::encrypted, this, [this, ssl] { addPendingConnection(ssl); });
    // A failed handshake: the server never saw the socket, so it goes here.
    connect(ssl, &QAbstractSocket::errorOccurred, ssl, [ssl] {
        if (!ssl->isEncrypted())
            ssl->deleteLater();
    });
    ssl->startServerEncryption();
}

void GuardedTcpServer::Guard(QTcpSocket *socket)
{
    auto *timer = new QTimer(socket);
    timer->setObjectName(QLatin1String(TimerName));
    timer->setSingleShot(true);
    timer->setInterval(RequestTimeoutMs);
    connect(timer, &QTimer::timeout, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    timer->start();
    socket->setProperty(BytesProperty, 0);
    // Connected before the HTTP server's own handler, so it sees each chunk
    // before the server takes it in.
    connect(socket, &QIODevice::readyRead, socket, [socket] {
        const qint64 bytes = socket->property(BytesProperty).toLongLong() + socket->bytesAvailable();
        socket->setProperty(BytesProperty, bytes);
        if (bytes > MostRequestBytes) {
            socket->abort();
            socket->deleteLater();
        }
    });
    // Without the HTTP server (a failed handshake, an abort) nobody else frees it.
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
}
