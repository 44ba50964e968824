#include "cli/http/GuardedTcpServer.h"

#include <QSslSocket>
#include <QTimer>

namespace {
const char *const TimerName = "zrl8-request-timer";
const char *const BytesProperty = "zrl8-request-bytes";
// The request line as far as it has come: Qt's server does not tell the
// version, and an HTTP/1.0 client waits for the connection to close.
const char *const LineProperty = "zrl8-request-line";
constexpr qsizetype LongestLine = 4096;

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

void GuardedTcpServer::AllowLarger(const QByteArray &lineStart, qint64 bytes)
{
    largeLineStart_ = lineStart;
    mostLargeBytes_ = bytes;
}

void GuardedTcpServer::RequestDone(QTcpSocket *socket)
{
    socket->setProperty(BytesProperty, 0);
    socket->setProperty(LineProperty, QByteArray());
    if (QTimer *timer = TimerOf(socket))
        timer->start();
}

void GuardedTcpServer::Streaming(QTcpSocket *socket)
{
    if (QTimer *timer = TimerOf(socket))
        timer->stop();
}

bool GuardedTcpServer::Push(QTcpSocket *socket, const QByteArray &bytes)
{
    // A page that stopped reading would otherwise be buffered here without
    // end; closed, it reconnects and fetches the whole state anyway.
    if (socket->bytesToWrite() + bytes.size() > MostQueuedPushBytes) {
        socket->abort();
        socket->deleteLater();
        return false;
    }
    socket->write(bytes);
    return true;
}

bool GuardedTcpServer::LastRequest(QTcpSocket *socket, const QByteArray &connectionHeader)
{
    for (const QByteArray &option : connectionHeader.split(',')) {
        if (option.trimmed().compare("close", Qt::CaseInsensitive) == 0)
            return true;
    }
    return socket->property(LineProperty).toByteArray().trimmed().endsWith(" HTTP/1.0");
}

void GuardedTcpServer::incomingConnection(qintptr handle)
{
    QTcpSocket *socket = tls_ ? new QSslSocket(this) : new QTcpSocket(this);
    const bool described = socket->setSocketDescriptor(handle);
    const QHostAddress peer = socket->peerAddress();
    if (!described || open_ >= MostConnections || perAddress_.value(peer) >= MostConnectionsPerAddress) {
        // Too many already: closed at once, before a byte is read.
        socket->abort();
        socket->deleteLater();
        return;
    }
    ++open_;
    ++perAddress_[peer];
    connect(socket, &QObject::destroyed, this, [this, peer] {
        --open_;
        if (--perAddress_[peer] <= 0)
            perAddress_.remove(peer);
    });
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
    connect(socket, &QIODevice::readyRead, socket, [this, socket] {
        const qint64 bytes = socket->property(BytesProperty).toLongLong() + socket->bytesAvailable();
        socket->setProperty(BytesProperty, bytes);
        QByteArray line = socket->property(LineProperty).toByteArray();
        if (!line.contains('\n') && line.size() < LongestLine) {
            line += socket->peek(LongestLine - line.size());
            // Empty lines before a request are allowed and mean nothing.
            while (line.startsWith('\r') || line.startsWith('\n'))
                line.remove(0, 1);
            const qsizetype end = line.indexOf('\n');
            if (end >= 0)
                line.truncate(end + 1);
            socket->setProperty(LineProperty, line);
        }
        // The line is whole long before the common bound is reached.
        const bool large = !largeLineStart_.isEmpty() && line.startsWith(largeLineStart_);
        if (bytes > (large ? mostLargeBytes_ : MostRequestBytes)) {
            socket->abort();
            socket->deleteLater();
        }
    });
    // Without the HTTP server (a failed handshake, an abort) nobody else frees it.
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
}
