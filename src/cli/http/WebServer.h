#pragma once

#include "cli/SwitchHistory.h"
#include "cli/VerbLog.h"
#include "cli/http/WebClockFiles.h"
#include "cli/http/WebClockPause.h"
#include "cli/http/WebLogin.h"
#include "cli/http/WebRouter.h"
#include "cli/http/WebSchedule.h"
#include "swclock/core/LocalClock.h"

#include <QAbstractHttpServer>
#include <QStringList>

class GuardedTcpServer;
class QHttpServerRequest;
class QTcpSocket;
class TServeRelays;
struct TServeOptions;
class WebChannels;
class WebPrograms;
class WebStreams;

// The page and the JSON API of `zrl8 serve --http`, on Qt's HTTP server
// behind a GuardedTcpServer: it wires the login, the request policy, the
// table of routes and the push streams to the controllers of each area, and
// sends each answer with the headers every answer carries. Reads are GET;
// every change is a POST that must carry X-Requested-By: zrl8 and may not
// come from another origin. Changes of the relays, from whatever source, are
// pushed to every open page as Server-Sent Events on /api/events.
class TWebServer : public QAbstractHttpServer {
    Q_OBJECT

public:
    TWebServer(TServeRelays &relays, const TServeOptions &options,
        const TLocalClock &clock = SystemLocalClock(), QObject *parent = nullptr);
    ~TWebServer() override;

    // Reads the login and the certificate and starts listening; false with
    // the reason.
    bool Start(QString &error);
    void Stop();
    quint16 Port() const { return port_; }

signals:
    void Logged(const QString &line, LogPriority priority = LogPriority::Info);
    // A channel was given a name (empty: the default one) in the settings.
    void ChannelNamed(int channel, const QString &name);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    void AddRoutes();
    std::optional<WebReply> Refused(const QHttpServerRequest &request);
    void Send(const QHttpServerRequest &request, QTcpSocket *socket, const WebReply &reply);
    void PushState();

    TServeRelays &relays_;
    const TServeOptions &options_;
    const TLocalClock &clock_;
    WebLogin login_;
    // Folders of the service's files, as an error could name them.
    QStringList folders_;
    GuardedTcpServer *listener_ = nullptr;
    quint16 port_ = 0;
    WebStreams *streams_;
    // The switchings, kept across restarts.
    SwitchHistory history_;
    WebChannels *channels_;
    WebSchedule schedule_;
    WebClockFiles clockFiles_;
    WebPrograms *programs_;
    WebClockPause pause_;
    WebRouter router_;
};
