/*
 * Holds the sockets of open pages and writes Server-Sent Events to them. Open writes the head and
 * the first events itself and returns a Taken reply, so that nobody else answers on the socket;
 * Push and the keep-alive timer then reach each page through PushTo. The sockets are not owned
 * here: entries are QPointers that turn null when a socket is deleted.
 */
#include "cli/http/WebStreams.h"

#include "cli/VerbLog.h"
#include "cli/http/GuardedTcpServer.h"
#include "cli/http/WebRouter.h"

#include <QJsonDocument>
#include <QTcpSocket>

namespace {
constexpr int KeepAliveMs = 20'000;
// A full house of push streams is worth another try soon.
constexpr int StreamsRetrySeconds = 10;

QByteArray Message(const QByteArray &event, const QJsonObject &data)
{
    // The blank line ends an event. Compact JSON has no line breaks, so the data fits on its one
    // line.
    return "event: " + event + "\ndata: " + QJsonDocument(data).toJson(QJsonDocument::Compact) + "\n\n";
}
} // namespace

WebStreams::WebStreams(const THttpOptions &http, Log log, QObject *parent)
    : QObject(parent)
    , http_(http)
    , log_(std::move(log))
{
    keepAlive_.setInterval(KeepAliveMs);
    connect(&keepAlive_, &QTimer::timeout, this, [this] {
        // A line that starts with a colon is a comment to the browser: it raises no event but
        // keeps an idle connection in use.
        for (const auto &stream : streams_) {
            if (stream)
                PushTo(stream, ": keep-alive\n\n");
        }
    });
}

WebReply WebStreams::Open(const WebCall &call, const QList<Event> &first)
{
    using Status = WebReply::Status;
    if (call.Request.method() == QHttpServerRequest::Method::Head)
        return { Status::Ok, Type, {}, false, {}, false };
    // With 32 entries held, the next page gets a 503.
    if (static_cast<int>(streams_.size()) >= MostStreams) {
        WebReply reply = WebReply::Error(Status::ServiceUnavailable, QStringLiteral("too many open pages"));
        reply.Headers.push_back({ "Retry-After", QByteArray::number(StreamsRetrySeconds) });
        return reply;
    }
    QTcpSocket *socket = call.Socket;
    GuardedTcpServer::Streaming(socket);
    // This head bypasses TWebServer::Send, so a header a stream needs has to be written here too.
    socket->write("HTTP/1.1 200 OK\r\n"
                  "Content-Type: "
        + QByteArray(Type)
        + "\r\n"
          "Cache-Control: no-store\r\n"
          "X-Content-Type-Options: nosniff\r\n");
    if (!http_.CertFile.isEmpty())
        socket->write(QByteArray("Strict-Transport-Security: ") + WebReply::StrictTransport + "\r\n");
    // retry has the browser reconnect 1000 ms after a lost stream.
    socket->write("Connection: keep-alive\r\n\r\n"
                  "retry: 1000\n\n");
    for (const auto &[event, data] : first)
        socket->write(Message(event, data));
    streams_.emplace_back(socket);
    // The QPointer is already null when destroyed is emitted, so the entry can be found by that.
    // Until then a closed socket still counts towards MostStreams, and PushTo passes it over.
    connect(socket, &QObject::destroyed, this, [this] {
        std::erase_if(streams_, [](const QPointer<QTcpSocket> &s) { return s.isNull(); });
        if (streams_.empty())
            keepAlive_.stop();
    });
    // Nobody looking costs nothing: the keep-alive runs only for open pages.
    if (!keepAlive_.isActive())
        keepAlive_.start();
    WebReply taken;
    taken.Taken = true;
    return taken;
}

void WebStreams::Push(const QByteArray &event, const QJsonObject &data)
{
    const QByteArray message = Message(event, data);
    for (const auto &stream : streams_) {
        if (stream)
            PushTo(stream, message);
    }
}

void WebStreams::Close()
{
    keepAlive_.stop();
    for (const auto &stream : streams_) {
        if (stream)
            stream->disconnectFromHost();
    }
    streams_.clear();
}

void WebStreams::PushTo(QTcpSocket *stream, const QByteArray &message)
{
    if (stream->state() != QAbstractSocket::ConnectedState)
        return;
    // Taken before the push, because a failed one closes the stream and the address may be gone by
    // then.
    const QString peer = stream->peerAddress().toString();
    if (!GuardedTcpServer::Push(stream, message))
        log_(QStringLiteral("%1 web: the page at %2 fell %3 KiB behind; its push stream is closed")
                 .arg(LogTime(), peer)
                 .arg(GuardedTcpServer::MostQueuedPushBytes / 1024));
}
