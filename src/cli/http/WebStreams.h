#pragma once

#include "cli/http/WebOptions.h"
#include "cli/http/WebReply.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <utility>
#include <vector>

class QTcpSocket;
struct WebCall;

// The push streams of /api/events: each open page gets the events of the
// service as Server-Sent Events, and a keep-alive while any page is open.
class WebStreams : public QObject {
    Q_OBJECT

public:
    static constexpr int MostStreams = 32;
    static constexpr char Type[] = "text/event-stream";

    using Log = std::function<void(const QString &line)>;
    // An event's name and data.
    using Event = std::pair<QByteArray, QJsonObject>;

    WebStreams(const THttpOptions &http, Log log, QObject *parent = nullptr);

    // Opens a stream on the call's socket that starts with first, or says
    // why not; a HEAD gets the head of a stream without one that never ends.
    WebReply Open(const WebCall &call, const QList<Event> &first);
    bool Any() const { return !streams_.empty(); }
    void Push(const QByteArray &event, const QJsonObject &data);
    void Close();

private:
    void PushTo(QTcpSocket *stream, const QByteArray &message);

    const THttpOptions &http_;
    Log log_;
    std::vector<QPointer<QTcpSocket>> streams_;
    QTimer keepAlive_;
};
