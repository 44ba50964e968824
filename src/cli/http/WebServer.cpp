/*
 * Takes each request down one path: handleRequest asks Refused, then the router, and Send writes
 * the reply with the common headers. The constructor connects the relays, channels and programs to
 * the open pages and fills the table of routes; Start reads the login, the certificate and the
 * history before it listens. Clients thus learn of state in two ways, by asking a route and by
 * events pushed through streams_. Handlers and pushes run on this object's thread, and events from
 * elsewhere are queued to it.
 */
#include "cli/http/WebServer.h"

#include "cli/ServeOptions.h"
#include "cli/ServeRelays.h"
#include "cli/VerbPort.h"
#include "cli/http/GuardedTcpServer.h"
#include "cli/http/WebAssets.h"
#include "cli/http/WebChannels.h"
#include "cli/http/WebLog.h"
#include "cli/http/WebPlay.h"
#include "cli/http/WebPolicy.h"
#include "cli/http/WebProgramFiles.h"
#include "cli/http/WebPrograms.h"
#include "cli/http/WebStreams.h"
#include "cli/http/WebSun.h"
#include "cli/http/WebSunEvents.h"
#include "cli/http/WebTls.h"
#include "output/core/PrinterPort.h"
#include "swclock/core/SwitchPoint.h"

#include <QDir>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpSocket>

#include <algorithm>

namespace {
using Status = WebReply::Status;

// Where the service keeps its files, as an error could name them, the
// longest first so that no piece of a folder is left behind. An error names a
// file by its name alone: those folders are none of a client's business.
QStringList FoldersOf(const TServeOptions &options)
{
    QStringList folders;
    // The made-up name x makes the programs folder the parent of a file, so both entries take the
    // same steps.
    for (const QString &file :
        { options.ClockFile, QDir(options.Http.ProgramsDir).filePath(QStringLiteral("x")) }) {
        const QFileInfo info(file);
        // For data/clock.txt with /srv as the working folder this gives "data/" and "/srv/data/",
        // and the target as well if the folder is a link. canonicalFilePath is empty for a folder
        // that does not exist, and the test below drops it.
        for (const QString &folder :
            { info.path(), info.absolutePath(), QFileInfo(info.absolutePath()).canonicalFilePath() }) {
            // The root names no folder, and taking out every "/" would garble the text.
            const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
            if (!folder.isEmpty() && folder != QLatin1String(".") && prefix != QLatin1String("/")
                && !folders.contains(prefix))
                folders << prefix;
        }
    }
    // Were "data/" taken out of "/srv/data/clock.txt" first, "/srv/clock.txt" would remain and
    // "/srv/data/" would no longer match.
    std::sort(folders.begin(), folders.end(),
        [](const QString &a, const QString &b) { return a.size() > b.size(); });
    return folders;
}
} // namespace

// The relays, the options and the clock are kept by reference and must outlive the server. Members
// are made in the order the class declares them, so channels_ has to stay ahead of pause_, which
// takes *channels_. The objects made with new have this as their parent, which deletes them.
TWebServer::TWebServer(
    TServeRelays &relays, const TServeOptions &options, const TLocalClock &clock, QObject *parent)
    : QAbstractHttpServer(parent)
    , relays_(relays)
    , options_(options)
    , clock_(clock)
    , login_([this](const QString &line) { emit Logged(QStringLiteral("%1 web: %2").arg(LogTime(), line)); })
    , folders_(FoldersOf(options))
    , history_(SwitchHistoryFile())
    , streams_(new WebStreams(
          options.Http, [this](const QString &line) { emit Logged(line); }, this))
    , channels_(new WebChannels(relays, options, this))
    , schedule_(options, clock)
    , clockFiles_(options, [this](const QString &line) { emit Logged(line); })
    , programs_(new WebPrograms(options.Http.ProgramsDir, this))
    , pause_(relays, options, clock, *channels_)
{
    // Each switching is recorded before anything is pushed, whether or not a page is open. A
    // record that cannot be written costs a warning only; the pages still get the event.
    connect(&relays_, &TServeRelays::Switched, this,
        [this](std::uint8_t before, std::uint8_t after, const QString &source) {
            const SwitchRecord record { LogTime(), before, after, source };
            if (const QString failed = history_.Append(record); !failed.isEmpty())
                emit Logged(QStringLiteral("%1 cannot keep the history: %2").arg(LogTime(), failed),
                    LogPriority::Warning);
            // With no page open the JSON is not even built.
            if (!streams_->Any())
                return;
            streams_->Push("log", WebLog::Entry(record));
            streams_->Push("state", channels_->State());
        });
    // Board events come on a driver's thread.
    SetPortEventListener([this](const PortEvent &event) {
        // Only this bool is worked out on the driver's thread. It is copied into the queued call,
        // which runs on the server's thread, where channels_ and the streams may be touched. A
        // call still queued when the server is destroyed is dropped, since the server is its
        // context object.
        const bool available = event.kind != PortEvent::Kind::Lost;
        QMetaObject::invokeMethod(
            this,
            [this, available] {
                channels_->SetAvailable(available);
                PushState();
            },
            Qt::QueuedConnection);
    });
    connect(channels_, &WebChannels::Named, this, [this](int channel, const QString &name) {
        emit ChannelNamed(channel, name);
        PushState();
    });
    // WebPrograms is given no relays, so these connections carry a run to them: its start, its
    // steps, its pauses and its end.
    connect(programs_, &WebPrograms::Started, &relays_, &TServeRelays::ProgramStarted);
    connect(programs_, &WebPrograms::StepOutput, &relays_, &TServeRelays::ProgramStep);
    connect(programs_, &WebPrograms::Paused, &relays_, &TServeRelays::ProgramPaused);
    connect(programs_, &WebPrograms::Ended, &relays_, &TServeRelays::ProgramEnded);
    connect(&relays_, &TServeRelays::ProgramChannelsChanged, this, &TWebServer::PushState);
    // The end of a hold or of a pause shows on an open page, also where no relay switches.
    connect(&relays_, &TServeRelays::HoldsChanged, this, &TWebServer::PushState);
    // Program changes go out under their own event name, apart from the "state" of the channels.
    connect(programs_, &WebPrograms::Changed, this, [this] {
        if (streams_->Any())
            streams_->Push("program", programs_->Run());
    });
    AddRoutes();
}

// Every page and call of the service. A new call is one row here and a
// handler in the controller of its area.
void TWebServer::AddRoutes()
{
    using Method = QHttpServerRequest::Method;
    using Call = WebCall;
    WebRouter &r = router_;
    // The handler keeps a reference to the asset, not a copy, so the list behind WebAssets has to
    // outlive the router.
    for (const WebAsset &asset : WebAssets())
        r.Add(
            Method::Get, QString::fromLatin1(asset.Path), [&asset](const Call &) { return asset.Answer(); });

    r.Add(Method::Get, "/api/state", [this](const Call &) { return WebReply::Json(channels_->State()); });
    // A new page gets the present state and run as its first events, so it need not wait for a
    // change to show something.
    r.Add(Method::Get, "/api/events", [this](const Call &c) {
        return streams_->Open(c, { { "state", channels_->State() }, { "program", programs_->Run() } });
    });
    // One digit, as the page writes it, so that "03", "+3" or " 3" name no page.
    for (int channel = 0; channel < ChannelCount; ++channel) {
        // Channel 0 is served as /api/channels/1; the handlers capture the number that counts from
        // 0.
        const QString path = QStringLiteral("/api/channels/%1").arg(channel + 1);
        r.Add(Method::Get, path,
            [this, channel](const Call &) { return WebReply::Json(channels_->Channel(channel)); });
        r.Add(Method::Post, path,
            [this, channel](const Call &c) { return channels_->Change(channel, c.Request.body()); });
    }
    // /api/channels/9 has no route and gets this text. A DELETE of /api/channels/3 gets a 405
    // instead, because that path has routes.
    r.Missing("/api/channels/*", QStringLiteral("channels are 1 to 8"));
    r.Add(Method::Get, "/api/pattern", [this](const Call &) { return channels_->Pattern(); });
    r.Add(Method::Post, "/api/pattern",
        [this](const Call &c) { return channels_->SetPattern(c.Request.body()); });

    r.Add(Method::Get, "/api/next", [this](const Call &c) { return schedule_.Next(c.Request); });
    r.Add(Method::Get, "/api/week", [this](const Call &c) { return schedule_.Week(c.Request, false); });
    r.Add(Method::Get, "/api/week.svg", [this](const Call &c) { return schedule_.Week(c.Request, true); });
    r.Add(Method::Get, "/api/points", [this](const Call &) { return clockFiles_.Points(); });
    r.Add(Method::Post, "/api/points",
        [this](const Call &c) { return clockFiles_.ChangePoints(c.Request.body()); });
    r.Add(Method::Get, "/api/extras", [this](const Call &) { return clockFiles_.Extras(); });
    r.Add(Method::Post, "/api/extras",
        [this](const Call &c) { return clockFiles_.ChangeExtras(c.Request.body()); });
    r.Add(Method::Get, "/api/extras/events", [](const Call &) { return WebReply::Json(SunEventsJson()); });
    r.Add(Method::Post, "/api/clock/pause", [this](const Call &c) { return pause_.Pause(c.Request.body()); });
    r.Add(Method::Post, "/api/clock/resume", [this](const Call &) { return pause_.Resume(); });

    r.Add(Method::Get, "/api/log", [this](const Call &c) {
        const WebLog::Answer answer = WebLog::Page(history_, c.Request.query());
        return WebReply::Json(answer.Json, answer.Code);
    });
    r.Add(Method::Get, "/api/sun", [this](const Call &) {
        // The route exists also without a clock, so the client learns the reason rather than "no
        // such page".
        if (!options_.Clock)
            return WebReply::NoClock();
        const WebSun::Answer answer = WebSun::Today(options_.ClockFile, clock_.Now().Time);
        return WebReply::Json(answer.Json, answer.Code);
    });

    r.Add(Method::Get, "/api/programs", [this](const Call &) { return WebPlay::List(*programs_); });
    r.Add(Method::Get, "/api/program", [this](const Call &) { return WebReply::Json(programs_->Run()); });
    // The slash before the "*" keeps this apart from the program files: "/api/programs/a" does not
    // start with "/api/program/". For /api/program/stop, Rest is "stop".
    r.Add(Method::Post, "/api/program/*",
        [this](const Call &c) { return WebPlay::Command(*programs_, c.Rest, c.Request.body()); });
    // One handler serves three methods, so it passes the whole request on and the method is told
    // apart there. A HEAD arrives by the GET row with Head still in the request.
    const auto programFile = [this](const Call &c) {
        const ProgramFileAnswer answer = AnswerProgramFile(options_.Http.ProgramsDir, *programs_, c.Request);
        if (!answer.Changed.isEmpty())
            emit Logged(QStringLiteral("%1 web: %2").arg(LogTime(), answer.Changed));
        return WebReply::Json(answer.Json, answer.Code);
    };
    r.Add(Method::Get, "/api/programs/*", programFile);
    r.Add(Method::Put, "/api/programs/*", programFile);
    r.Add(Method::Delete, "/api/programs/*", programFile);
}

TWebServer::~TWebServer()
{
    // The listener holds this and is called from another thread, so it is taken away before
    // anything is torn down. Stop then still finds programs_ and streams_ alive, as children are
    // deleted only after this body.
    SetPortEventListener({});
    Stop();
}

bool TWebServer::Start(QString &error)
{
    const THttpOptions &http = options_.Http;
    // Without a password file nothing is read into login_. A file that cannot be read stops the
    // start, so the service does not come up without the login it was told to use.
    if (!http.PasswordFile.isEmpty()) {
        QString warning;
        if (!login_.Read(http.PasswordFile, warning, error))
            return false;
        if (!warning.isEmpty())
            emit Logged(warning, LogPriority::Warning);
    }
    // Stays empty for plain HTTP; the scheme in the log line below is read off it.
    std::optional<QSslConfiguration> tls;
    if (!ReadTlsConfiguration(http, tls, error))
        return false;
    // A history that loads with trouble is worth a warning, but unlike the login and the
    // certificate it does not stop the start.
    if (const QString warning = history_.Load(); !warning.isEmpty())
        emit Logged(QStringLiteral("%1 history: %2").arg(LogTime(), warning), LogPriority::Warning);
    listener_ = new GuardedTcpServer(tls, this);
    // The allowance covers a whole request, so the bounds of the URL and the headers are added to
    // that of the file. It goes by how the request begins: "PUT " and the prefix of the program
    // files.
    listener_->AllowLarger("PUT " + QByteArray(ProgramFilePrefix.data(), ProgramFilePrefix.size()),
        WebPolicy::MostUrlBytes + WebPolicy::MostHeaderBytes + MostProgramFileBytes);
    if (!listener_->listen(http.Address, http.Port)) {
        error = QStringLiteral("cannot listen on %1 port %2: %3")
                    .arg(http.Address.toString())
                    .arg(http.Port)
                    .arg(listener_->errorString());
        return false;
    }
    // Read back from the socket, since port 0 lets the system choose a free one. Qt wants the
    // server to be listening already when it is bound, hence bind after listen.
    port_ = listener_->serverPort();
    bind(listener_);
    // An IPv6 address needs brackets in a URL, or its colons would run into the port: ::1 with
    // port 8080 becomes [::1]:8080.
    const QString host = http.Address.protocol() == QAbstractSocket::IPv6Protocol
        ? QStringLiteral("[%1]").arg(http.Address.toString())
        : http.Address.toString();
    emit Logged(QStringLiteral("serving the web page on %1://%2:%3/%4")
                    .arg(tls ? QStringLiteral("https") : QStringLiteral("http"), host)
                    .arg(port_)
                    .arg(login_.Required() ? QStringLiteral(" (with login)") : QString()));
    return true;
}

// Programs stop while the streams are still open, so a change they signal on the way can reach the
// pages. listener_ is null if Start failed early or never ran. The destructor calls this again
// after an earlier Stop.
void TWebServer::Stop()
{
    programs_->Stop();
    streams_->Close();
    if (listener_)
        listener_->close();
}

void TWebServer::PushState()
{
    if (streams_->Any())
        streams_->Push("state", channels_->State());
}

// Empty means the request may go on to the router. The first refusal wins: the login is looked at
// only after the policy has passed the request, and the cross-site test comes last. That test is
// also told whether the service runs on HTTPS, which a certificate file decides.
std::optional<WebReply> TWebServer::Refused(const QHttpServerRequest &request)
{
    if (auto refused = WebPolicy::Refused(request, login_.Required()))
        return refused;
    if (login_.Required()) {
        if (auto refused = login_.Refused(request))
            return refused;
    }
    return WebPolicy::CrossSite(request, !options_.Http.CertFile.isEmpty());
}

bool TWebServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // nc and shell scripts wait for the close, not for the Content-Length.
    bool last = GuardedTcpServer::LastRequest(socket, request.value("Connection"));
    // Such a request may still be answered, but it is the last one on its connection.
    last = last || WebPolicy::TwoLengths(request);
    GuardedTcpServer::RequestDone(socket);
    bool taken = false;
    if (const auto refused = Refused(request)) {
        Send(request, socket, *refused);
        // The body not understood may hold what looks like a next request.
        last = last || refused->Code == Status::LengthRequired;
    } else {
        // When taken is set, the handler has already written its own head to the socket. A Send
        // would put a second answer into the stream, and the disconnect below would end it.
        const WebReply reply = router_.Answer(request, socket);
        taken = reply.Taken;
        if (!taken)
            Send(request, socket, reply);
    }
    // disconnectFromHost closes only once the bytes already written are out, so the answer still
    // arrives whole.
    if (last && !taken)
        socket->disconnectFromHost();
    // True even for a 404 or a refusal, because the answer is already written. On false Qt would
    // call missingHandler, which would write another.
    return true;
}

void TWebServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    Send(request, socket, WebReply::Error(Status::NotFound, QStringLiteral("no such page")));
}

void TWebServer::Send(const QHttpServerRequest &request, QTcpSocket *socket, const WebReply &reply)
{
    QByteArray body = reply.Body;
    // With "/srv/data/" among the folders, "cannot read /srv/data/clock.txt" goes out as "cannot
    // read clock.txt". Replies below 400 keep their text as it is.
    if (reply.Code >= Status::BadRequest) {
        for (const QString &folder : folders_)
            body.replace(folder.toUtf8(), QByteArray());
    }
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.writeStatusLine(reply.Code);
    // No content and a push stream have no length.
    if (reply.Code != Status::NoContent)
        responder.writeHeader("Content-Type", reply.Type);
    // Counted after the folders are cut out, so it matches what is sent. For a HEAD it is still
    // the length a GET would have.
    if (reply.Code != Status::NoContent && reply.Type != WebStreams::Type)
        responder.writeHeader("Content-Length", QByteArray::number(body.size()));
    for (const auto &[name, value] : reply.Headers)
        responder.writeHeader(name, value);
    if (!options_.Http.CertFile.isEmpty())
        responder.writeHeader("Strict-Transport-Security", WebReply::StrictTransport);
    // State changes from one moment to the next, so no browser or proxy may keep an answer.
    responder.writeHeader("Cache-Control", "no-store");
    responder.writeHeader("X-Content-Type-Options", "nosniff");
    responder.writeHeader("X-Frame-Options", "DENY");
    responder.writeHeader("Referrer-Policy", "no-referrer");
    // Scripts and styles load only from files of this service: an inline script, a style block or
    // a file from another host would be blocked by the browser. Images may also be data: URLs. The
    // page cannot be framed, and a plain form cannot be submitted, so changes have to be sent by
    // script.
    responder.writeHeader("Content-Security-Policy",
        "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; frame-ancestors "
        "'none'; "
        "base-uri 'none'; form-action 'none'");
    // This header is what makes a browser ask for the name and password.
    if (reply.Challenge)
        responder.writeHeader("WWW-Authenticate", "Basic realm=\"zrl8\", charset=\"UTF-8\"");
    // A HEAD gets the headers alone, though the handler made the whole body.
    responder.writeBody(request.method() == QHttpServerRequest::Method::Head ? QByteArray() : body);
}
