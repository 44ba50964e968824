#pragma once

#include "cli/CliSupport.h"
#include "cli/ClockService.h"
#include "cli/SwitchHistory.h"
#include "cli/http/LoginGuard.h"
#include "cli/http/WebOptions.h"
#include "swclock/core/LocalClock.h"
#include "swclock/core/Schedule.h"
#include "swclock/core/SwitchPoint.h"

#include <QAbstractHttpServer>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class GuardedTcpServer;
class QHttpServerRequest;
class QTcpSocket;
class TServeRelays;
struct TServeOptions;
class WebPrograms;

// The page and the JSON API of `zrl8 serve --http`, on Qt's HTTP server
// behind a GuardedTcpServer. Reads are GET; every change is a POST that must
// carry X-Requested-By: zrl8 and may not come from another origin. Changes of
// the relays, from whatever source, are pushed to every open page as
// Server-Sent Events on /api/events.
class TWebServer : public QAbstractHttpServer {
    Q_OBJECT

public:
    static constexpr int MostStreams = 32;
    static constexpr qsizetype MostUrlBytes = 2048;
    static constexpr qsizetype MostHeaderBytes = 8192;
    static constexpr qsizetype MostBodyBytes = 16384;

    TWebServer(TServeRelays &relays, const TServeOptions &options,
        const TLocalClock &clock = SystemLocalClock(), QObject *parent = nullptr);
    ~TWebServer() override;

    // Reads the login and the certificate and starts listening; false with
    // the reason.
    bool Start(QString &error);
    void Stop();
    quint16 Port() const { return port_; }

    // One answer: status, type and body.
    struct Reply;

signals:
    void Logged(const QString &line, LogPriority priority = LogPriority::Info);
    // A channel was given a name (empty: the default one) in the settings.
    void ChannelNamed(int channel, const QString &name);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    Reply Route(const QHttpServerRequest &request, QTcpSocket *socket, bool &streamed);
    std::optional<Reply> Refused(const QHttpServerRequest &request, bool changes);
    std::optional<Reply> LoginRefused(const QHttpServerRequest &request);
    void Send(const QHttpServerRequest &request, QTcpSocket *socket, const Reply &reply);
    void OpenStream(const QHttpServerRequest &request, QTcpSocket *socket);
    void Push(const QByteArray &event, const QJsonObject &data);
    void PushTo(QTcpSocket *stream, const QByteArray &message);

    QJsonObject State() const;
    QJsonObject Channel(int channel) const;
    const ::Schedule *ClockSchedule(QString &error);
    Reply SetChannel(int channel, const QByteArray &body);
    Reply SetPattern(const QByteArray &body);
    Reply Next(const QHttpServerRequest &request);
    Reply ProgramCommand(const QString &command, const QByteArray &body);
    Reply Week(const QHttpServerRequest &request, bool svg);
    Reply Extras(const QByteArray *change);

    TServeRelays &relays_;
    const TServeOptions &options_;
    const TLocalClock &clock_;
    QByteArray login_;
    LoginGuard logins_;
    QTimer loginsFlush_;
    // Folders of the service's files, as an error could name them.
    QStringList folders_;
    GuardedTcpServer *listener_ = nullptr;
    quint16 port_ = 0;
    std::vector<QPointer<QTcpSocket>> streams_;
    QTimer keepAlive_;
    // The switchings, kept across restarts.
    SwitchHistory history_;
    // The clock's files as last read, and the schedule over them.
    std::unique_ptr<ClockFiles> clockFiles_;
    std::unique_ptr<::Schedule> schedule_;
    // What they were read from.
    ClockIdentity scheduleRead_;
    WebPrograms *programs_ = nullptr;
    // The board answered at its last event (lost, back).
    bool available_ = true;
};
