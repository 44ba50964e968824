#include "cli/http/WebServer.h"

#include "cli/CliSupport.h"
#include "cli/ClockService.h"
#include "cli/ExtrasEdit.h"
#include "cli/ScheduleWatch.h"
#include "cli/ServeOptions.h"
#include "cli/ServeRelays.h"
#include "cli/http/GuardedTcpServer.h"
#include "cli/http/WebHolds.h"
#include "cli/http/WebNames.h"
#include "cli/http/WebPoints.h"
#include "cli/http/WebPrograms.h"
#include "output/core/PrinterPort.h"
#include "output/core/RegConfig.h"
#include "swclock/core/ExtrasFile.h"
#include "swclock/core/Schedule.h"
#include "swclock/core/SchedulePreview.h"
#include "swclock/core/WeekPicture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpSocket>
#include <QUrlQuery>

#include <algorithm>

using Status = QHttpServerResponder::StatusCode;

struct TWebServer::Reply {
    Status Code = Status::Ok;
    QByteArray Type = "application/json";
    QByteArray Body;
    bool Challenge = false; // asks for the login
    QList<std::pair<QByteArray, QByteArray>> Headers; // more headers
};

namespace {
constexpr int KeepAliveMs = 20'000;
constexpr int DefaultNext = 20;
constexpr int MostNext = 1000;
constexpr int LoginsFlushMs = 10'000;
constexpr char EventStream[] = "text/event-stream";
// A full house of push streams is worth another try soon.
constexpr int StreamsRetrySeconds = 10;
// A year: the page is reached by HTTPS alone from then on.
constexpr char StrictTransport[] = "max-age=31536000";
// The widely used "intermediate" server profile: TLS 1.2 with ECDHE key
// exchange and AEAD suites only, and TLS 1.3, whose suites are all AEAD.
constexpr char TlsCiphers[] = "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:"
                              "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
                              "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
                              "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

TWebServer::Reply Json(const QJsonObject &object, Status code = Status::Ok)
{
    return { code, "application/json", QJsonDocument(object).toJson(QJsonDocument::Compact), false, {} };
}

TWebServer::Reply Error(Status code, const QString &text)
{
    return Json(QJsonObject { { QStringLiteral("error"), text } }, code);
}

bool Changes(QHttpServerRequest::Method method)
{
    using Method = QHttpServerRequest::Method;
    return method != Method::Get && method != Method::Head && method != Method::Options;
}

// Whether origin is the page's own. Behind a reverse proxy that speaks HTTPS
// to the browser and forwards Host, a plain listener sees https:// with its
// own host; a TLS listener has no plain page of its own.
bool OwnOrigin(const QByteArray &origin, const QByteArray &host, bool tls)
{
    if (host.isEmpty())
        return false;
    if (origin.compare("https://" + host, Qt::CaseInsensitive) == 0)
        return true;
    return !tls && origin.compare("http://" + host, Qt::CaseInsensitive) == 0;
}

// The channel of /api/channels/N, 0 for none: one digit, as the page writes
// it, so that "03", "+3" or " 3" name no page.
int ChannelOf(const QString &path)
{
    static const QLatin1String prefix("/api/channels/");
    if (!path.startsWith(prefix) || path.size() != prefix.size() + 1)
        return 0;
    const int channel = path.back().digitValue();
    return channel >= 1 && channel <= ChannelCount ? channel : 0;
}

// Whether a Host header names this computer's loopback: a page that reached
// a service without login under another name came by DNS rebinding.
bool LoopbackHost(const QByteArray &host)
{
    QByteArray name = host;
    if (name.startsWith('[')) {
        name = name.mid(1, name.indexOf(']') - 1);
    } else if (name.count(':') == 1) {
        name = name.left(name.indexOf(':'));
    }
    if (name.compare("localhost", Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(QString::fromLatin1(name));
    return !address.isNull() && address.isLoopback();
}

struct Asset {
    const char *path;
    const char *resource;
    const char *type;
};
const Asset Assets[] = {
    { "/", ":/web/index.html", "text/html; charset=utf-8" },
    { "/index.html", ":/web/index.html", "text/html; charset=utf-8" },
    { "/app.js", ":/web/app.js", "text/javascript; charset=utf-8" },
    { "/style.css", ":/web/style.css", "text/css; charset=utf-8" },
};

// The methods of each page, for OPTIONS and the Allow of a 405; empty: no such page.
QByteArray AllowedMethods(const QString &path)
{
    static const QByteArray Read = "GET, HEAD, OPTIONS";
    static const QByteArray Change = "GET, HEAD, POST, OPTIONS";
    static const QByteArray Command = "POST, OPTIONS";
    static const QStringList Reads { QStringLiteral("/api/state"), QStringLiteral("/api/events"),
        QStringLiteral("/api/next"), QStringLiteral("/api/week"), QStringLiteral("/api/week.svg"),
        QStringLiteral("/api/log"), QStringLiteral("/api/programs"), QStringLiteral("/api/program") };
    for (const Asset &asset : Assets) {
        if (path == QLatin1String(asset.path))
            return Read;
    }
    if (Reads.contains(path))
        return Read;
    if (ChannelOf(path) > 0 || path == QLatin1String("/api/pattern") || path == QLatin1String("/api/extras"))
        return Change;
    if (path.startsWith(QLatin1String("/api/program/")) || path == QLatin1String("/api/clock/pause")
        || path == QLatin1String("/api/clock/resume"))
        return Command;
    return {};
}

// Where the service keeps its files, as an error could name them, the
// longest first so that no piece of a folder is left behind. An error names a
// file by its name alone: those folders are none of a client's business.
QStringList FoldersOf(const TServeOptions &options)
{
    QStringList folders;
    for (const QString &file :
        { options.ClockFile, QDir(options.Http.ProgramsDir).filePath(QStringLiteral("x")) }) {
        const QFileInfo info(file);
        for (const QString &folder :
            { info.path(), info.absolutePath(), QFileInfo(info.absolutePath()).canonicalFilePath() }) {
            // The root names no folder, and taking out every "/" would garble the text.
            const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
            if (!folder.isEmpty() && folder != QLatin1String(".") && prefix != QLatin1String("/")
                && !folders.contains(prefix))
                folders << prefix;
        }
    }
    std::sort(folders.begin(), folders.end(),
        [](const QString &a, const QString &b) { return a.size() > b.size(); });
    return folders;
}

QByteArray ReadResource(const char *name)
{
    QFile file(QString::fromLatin1(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString ChannelName(const TServeOptions &options, int channel)
{
    return ChannelLabel(options.Mqtt.ChannelNames, channel);
}
} // namespace

TWebServer::TWebServer(
    TServeRelays &relays, const TServeOptions &options, const TLocalClock &clock, QObject *parent)
    : QAbstractHttpServer(parent)
    , relays_(relays)
    , options_(options)
    , clock_(clock)
    , logins_([this](const QString &line) { emit Logged(QStringLiteral("%1 web: %2").arg(LogTime(), line)); })
{
    loginsFlush_.setInterval(LoginsFlushMs);
    connect(&loginsFlush_, &QTimer::timeout, this, [this] {
        logins_.Flush();
        if (logins_.Addresses() == 0)
            loginsFlush_.stop();
    });
    folders_ = FoldersOf(options_);
    keepAlive_.setInterval(KeepAliveMs);
    connect(&keepAlive_, &QTimer::timeout, this, [this] {
        for (const auto &stream : streams_) {
            if (stream)
                PushTo(stream, ": keep-alive\n\n");
        }
    });
    connect(&relays_, &TServeRelays::Switched, this,
        [this](std::uint8_t before, std::uint8_t after, const QString &source) {
            log_.push_back({ LogTime(), before, after, source });
            while (log_.size() > LogLength)
                log_.pop_front();
            if (streams_.empty())
                return;
            Push("log", LogJson(log_.back()));
            Push("state", State());
        });
    // Board events come on a driver's thread.
    SetPortEventListener([this](const PortEvent &event) {
        const bool available = event.kind != PortEvent::Kind::Lost;
        QMetaObject::invokeMethod(
            this,
            [this, available] {
                available_ = available;
                if (!streams_.empty())
                    Push("state", State());
            },
            Qt::QueuedConnection);
    });
    programs_ = new WebPrograms(options_.Http.ProgramsDir, this);
    connect(programs_, &WebPrograms::Started, &relays_, &TServeRelays::ProgramStarted);
    connect(programs_, &WebPrograms::StepOutput, &relays_, &TServeRelays::ProgramStep);
    connect(programs_, &WebPrograms::Paused, &relays_, &TServeRelays::ProgramPaused);
    connect(programs_, &WebPrograms::Ended, &relays_, &TServeRelays::ProgramEnded);
    connect(&relays_, &TServeRelays::ProgramChannelsChanged, this, [this] {
        if (!streams_.empty())
            Push("state", State());
    });
    // The end of a hold or of a pause shows on an open page, also where no relay switches.
    connect(&relays_, &TServeRelays::HoldsChanged, this, [this] {
        if (!streams_.empty())
            Push("state", State());
    });
    connect(programs_, &WebPrograms::Changed, this, [this] {
        if (!streams_.empty())
            Push("program", programs_->Run());
    });
}

TWebServer::~TWebServer()
{
    SetPortEventListener({});
    Stop();
}

bool TWebServer::Start(QString &error)
{
    const THttpOptions &http = options_.Http;
    if (!http.PasswordFile.isEmpty()) {
        QString warning;
        if (!ReadHttpLogin(http.PasswordFile, login_, warning, error))
            return false;
        if (!warning.isEmpty())
            emit Logged(warning, LogPriority::Warning);
    }
    std::optional<QSslConfiguration> tls;
    if (!http.CertFile.isEmpty()) {
        QFile certFile(http.CertFile), keyFile(http.KeyFile);
        if (!certFile.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("%1: %2").arg(http.CertFile, certFile.errorString());
            return false;
        }
        if (!keyFile.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("%1: %2").arg(http.KeyFile, keyFile.errorString());
            return false;
        }
        const QList<QSslCertificate> chain = QSslCertificate::fromDevice(&certFile, QSsl::Pem);
        const QByteArray keyBytes = keyFile.readAll();
        QSslKey key(keyBytes, QSsl::Rsa, QSsl::Pem);
        if (key.isNull())
            key = QSslKey(keyBytes, QSsl::Ec, QSsl::Pem);
        if (chain.isEmpty()) {
            error = QStringLiteral("%1: no PEM certificate").arg(http.CertFile);
            return false;
        }
        if (key.isNull()) {
            error = QStringLiteral("%1: no PEM private key (RSA or EC)").arg(http.KeyFile);
            return false;
        }
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificateChain(chain);
        config.setPrivateKey(key);
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        config.setProtocol(QSsl::TlsV1_2OrLater);
        config.setCiphers(QString::fromLatin1(TlsCiphers));
        tls = config;
    }
    listener_ = new GuardedTcpServer(tls, this);
    if (!listener_->listen(http.Address, http.Port)) {
        error = QStringLiteral("cannot listen on %1 port %2: %3")
                    .arg(http.Address.toString())
                    .arg(http.Port)
                    .arg(listener_->errorString());
        return false;
    }
    port_ = listener_->serverPort();
    bind(listener_);
    const QString host = http.Address.protocol() == QAbstractSocket::IPv6Protocol
        ? QStringLiteral("[%1]").arg(http.Address.toString())
        : http.Address.toString();
    emit Logged(QStringLiteral("serving the web page on %1://%2:%3/%4")
                    .arg(tls ? QStringLiteral("https") : QStringLiteral("http"), host)
                    .arg(port_)
                    .arg(login_.isEmpty() ? QString() : QStringLiteral(" (with login)")));
    return true;
}

void TWebServer::Stop()
{
    programs_->Stop();
    keepAlive_.stop();
    for (const auto &stream : streams_) {
        if (stream)
            stream->disconnectFromHost();
    }
    streams_.clear();
    if (listener_)
        listener_->close();
}

std::optional<TWebServer::Reply> TWebServer::LoginRefused(const QHttpServerRequest &request)
{
    const QHostAddress from = request.remoteAddress();
    if (const qint64 wait = logins_.Wait(from)) {
        Reply reply
            = Error(Status::TooManyRequests, QStringLiteral("too many failed logins: try again later"));
        reply.Headers.push_back({ "Retry-After", QByteArray::number((wait + 999) / 1000) });
        return reply;
    }
    const QByteArray authorization = request.value("Authorization");
    if (!SameSecret(BasicCredentials(authorization), login_)) {
        // A browser asks first without a login: that is no failed one.
        if (!authorization.isEmpty()) {
            logins_.Failed(from);
            if (!loginsFlush_.isActive())
                loginsFlush_.start();
        }
        Reply reply = Error(Status::Unauthorized, QStringLiteral("login required"));
        reply.Challenge = true;
        return reply;
    }
    logins_.Succeeded(from);
    return std::nullopt;
}

std::optional<TWebServer::Reply> TWebServer::Refused(const QHttpServerRequest &request, bool changes)
{
    if (request.url().toEncoded().size() > MostUrlBytes)
        return Error(Status::UriTooLong, QStringLiteral("the address is too long"));
    qsizetype headerBytes = 0;
    for (const auto &[name, value] : request.headers())
        headerBytes += name.size() + value.size() + 4;
    if (headerBytes > MostHeaderBytes)
        return Error(Status::RequestHeaderFieldsTooLarge, QStringLiteral("the headers are too large"));
    if (request.body().size() > MostBodyBytes)
        return Error(Status::PayloadTooLarge, QStringLiteral("the body is too large"));
    // Qt's parser reads a chunked body; any other coding it would take for plain bytes.
    const QByteArray coding = request.value("Transfer-Encoding").trimmed();
    if (!coding.isEmpty() && coding.compare("chunked", Qt::CaseInsensitive) != 0)
        return Error(Status::LengthRequired, QStringLiteral("send the body plain, with a Content-Length"));
    const QByteArray host = request.value("Host");
    if (login_.isEmpty() && !LoopbackHost(host))
        return Error(Status::MisdirectedRequest,
            QStringLiteral("this service answers to 127.0.0.1 or localhost only"));
    if (!login_.isEmpty()) {
        if (auto refused = LoginRefused(request))
            return refused;
    }
    if (changes) {
        // A form or a script of another site cannot set this header without
        // the browser asking first, and the service never says yes.
        if (request.value("X-Requested-By") != "zrl8")
            return Error(Status::Forbidden, QStringLiteral("a change needs the header X-Requested-By: zrl8"));
        const QByteArray origin = request.value("Origin");
        if (!origin.isEmpty() && !OwnOrigin(origin, host, !options_.Http.CertFile.isEmpty()))
            return Error(Status::Forbidden, QStringLiteral("a change from another site is refused"));
    }
    return std::nullopt;
}

bool TWebServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // nc and shell scripts wait for the close, not for the Content-Length.
    bool last = GuardedTcpServer::LastRequest(socket, request.value("Connection"));
    // With two lengths, a proxy in front may have read another end of the
    // body: whatever follows on this connection cannot be trusted.
    last = last
        || (!request.value("Transfer-Encoding").isEmpty() && !request.value("Content-Length").isEmpty());
    GuardedTcpServer::RequestDone(socket);
    const bool changes = Changes(request.method());
    bool streamed = false;
    if (const auto refused = Refused(request, changes)) {
        Send(request, socket, *refused);
        // The body not understood may hold what looks like a next request.
        last = last || refused->Code == Status::LengthRequired;
    } else if (request.method() == QHttpServerRequest::Method::Options) {
        const QByteArray allowed = AllowedMethods(request.url().path());
        Send(request, socket,
            allowed.isEmpty() ? Error(Status::NotFound, QStringLiteral("no such page"))
                              : Reply { Status::NoContent, {}, {}, false, { { "Allow", allowed } } });
    } else {
        Reply reply = Route(request, socket, streamed);
        if (reply.Code == Status::MethodNotAllowed)
            reply.Headers.push_back({ "Allow", AllowedMethods(request.url().path()) });
        if (!streamed)
            Send(request, socket, reply);
    }
    if (last && !streamed)
        socket->disconnectFromHost();
    return true;
}

void TWebServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    Send(request, socket, Error(Status::NotFound, QStringLiteral("no such page")));
}

void TWebServer::Send(const QHttpServerRequest &request, QTcpSocket *socket, const Reply &reply)
{
    QByteArray body = reply.Body;
    if (reply.Code >= Status::BadRequest) {
        for (const QString &folder : folders_)
            body.replace(folder.toUtf8(), QByteArray());
    }
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.writeStatusLine(reply.Code);
    // No content and a push stream have no length.
    if (reply.Code != Status::NoContent)
        responder.writeHeader("Content-Type", reply.Type);
    if (reply.Code != Status::NoContent && reply.Type != EventStream)
        responder.writeHeader("Content-Length", QByteArray::number(body.size()));
    for (const auto &[name, value] : reply.Headers)
        responder.writeHeader(name, value);
    if (!options_.Http.CertFile.isEmpty())
        responder.writeHeader("Strict-Transport-Security", StrictTransport);
    responder.writeHeader("Cache-Control", "no-store");
    responder.writeHeader("X-Content-Type-Options", "nosniff");
    responder.writeHeader("X-Frame-Options", "DENY");
    responder.writeHeader("Referrer-Policy", "no-referrer");
    responder.writeHeader("Content-Security-Policy",
        "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; frame-ancestors "
        "'none'; "
        "base-uri 'none'; form-action 'none'");
    if (reply.Challenge)
        responder.writeHeader("WWW-Authenticate", "Basic realm=\"zrl8\", charset=\"UTF-8\"");
    responder.writeBody(request.method() == QHttpServerRequest::Method::Head ? QByteArray() : body);
}

TWebServer::Reply TWebServer::Route(const QHttpServerRequest &request, QTcpSocket *socket, bool &streamed)
{
    const QString path = request.url().path();
    const auto method = request.method();
    const bool read = method == QHttpServerRequest::Method::Get || method == QHttpServerRequest::Method::Head;
    const bool post = method == QHttpServerRequest::Method::Post;
    const auto wrongMethod
        = [&] { return Error(Status::MethodNotAllowed, QStringLiteral("method not allowed")); };

    for (const Asset &asset : Assets) {
        if (path == QLatin1String(asset.path)) {
            if (!read)
                return wrongMethod();
            return { Status::Ok, asset.type, ReadResource(asset.resource), false, {} };
        }
    }
    if (path == QLatin1String("/api/state"))
        return read ? Json(State()) : wrongMethod();
    if (path == QLatin1String("/api/events")) {
        if (!read)
            return wrongMethod();
        // What a stream would start with, without one that never ends.
        if (method == QHttpServerRequest::Method::Head)
            return { Status::Ok, EventStream, {}, false, {} };
        if (static_cast<int>(streams_.size()) >= MostStreams) {
            Reply reply = Error(Status::ServiceUnavailable, QStringLiteral("too many open pages"));
            reply.Headers.push_back({ "Retry-After", QByteArray::number(StreamsRetrySeconds) });
            return reply;
        }
        OpenStream(request, socket);
        streamed = true;
        return {};
    }
    if (path.startsWith(QLatin1String("/api/channels/"))) {
        const int channel = ChannelOf(path);
        if (channel == 0)
            return Error(Status::NotFound, QStringLiteral("channels are 1 to 8"));
        if (read)
            return Json(Channel(channel - 1));
        return post ? SetChannel(channel - 1, request.body()) : wrongMethod();
    }
    if (path == QLatin1String("/api/pattern")) {
        if (read)
            return Json(QJsonObject { { QStringLiteral("pattern"), relays_.Pattern() } });
        return post ? SetPattern(request.body()) : wrongMethod();
    }
    if (path == QLatin1String("/api/next"))
        return read ? Next(request) : wrongMethod();
    if (path == QLatin1String("/api/week"))
        return read ? Week(request, false) : wrongMethod();
    if (path == QLatin1String("/api/week.svg"))
        return read ? Week(request, true) : wrongMethod();
    if (path == QLatin1String("/api/extras")) {
        if (read)
            return Extras(nullptr);
        if (!post)
            return wrongMethod();
        const QByteArray body = request.body();
        return Extras(&body);
    }
    if (path == QLatin1String("/api/points")) {
        if (!read && !post)
            return wrongMethod();
        if (!options_.Clock)
            return Error(Status::NotFound, QStringLiteral("the service runs no switch clock"));
        const QByteArray body = request.body();
        const PointsAnswer answer = AnswerPoints(options_.ClockFile, post ? &body : nullptr);
        if (!answer.Changed.isEmpty())
            emit Logged(
                QStringLiteral("%1 web: %2 changed: %3").arg(LogTime(), options_.ClockFile, answer.Changed));
        return Json(answer.Json, answer.Code);
    }
    if (path == QLatin1String("/api/log")) {
        if (!read)
            return wrongMethod();
        QJsonArray entries;
        for (const LogEntry &entry : log_)
            entries.append(LogJson(entry));
        return Json(QJsonObject { { QStringLiteral("log"), entries } });
    }
    if (path == QLatin1String("/api/programs")) {
        if (!read)
            return wrongMethod();
        return Json(
            QJsonObject { { QStringLiteral("programs"), QJsonArray::fromStringList(programs_->Files()) },
                { QStringLiteral("run"), programs_->Run() } });
    }
    if (path == QLatin1String("/api/program"))
        return read ? Json(programs_->Run()) : wrongMethod();
    if (path.startsWith(QLatin1String("/api/program/")))
        return post ? ProgramCommand(path.mid(13), request.body()) : wrongMethod();
    if (path == QLatin1String("/api/clock/pause") || path == QLatin1String("/api/clock/resume")) {
        if (!post)
            return wrongMethod();
        if (!options_.Clock)
            return Error(Status::NotFound, QStringLiteral("the service runs no switch clock"));
        QString problem;
        if (path.endsWith(QLatin1String("pause")))
            problem = WebHolds::Pause(relays_, clock_, request.body());
        else
            relays_.ResumeClock("web");
        return problem.isEmpty() ? Json(State()) : Error(Status::BadRequest, problem);
    }
    return Error(Status::NotFound, QStringLiteral("no such page"));
}

TWebServer::Reply TWebServer::ProgramCommand(const QString &command, const QByteArray &body)
{
    if (command == QLatin1String("play")) {
        const QJsonObject object = QJsonDocument::fromJson(body).object();
        const QJsonValue file = object.value(QStringLiteral("file"));
        const QJsonValue repeat = object.value(QStringLiteral("repeat"));
        if (!file.isString() || !(repeat.isBool() || repeat.isUndefined()))
            return Error(
                Status::BadRequest, QStringLiteral("the body must be {\"file\": NAME, \"repeat\": false}"));
        QString error;
        if (!programs_->Play(file.toString(), repeat.toBool(), error))
            return Error(Status::NotFound, error);
        return Json(programs_->Run());
    }
    if (command == QLatin1String("pause")) {
        if (!programs_->TogglePause())
            return Error(Status::Conflict, QStringLiteral("no program is playing"));
        return Json(programs_->Run());
    }
    if (command == QLatin1String("stop")) {
        programs_->Stop();
        return Json(programs_->Run());
    }
    return Error(Status::NotFound, QStringLiteral("no such command"));
}

void TWebServer::OpenStream(const QHttpServerRequest &, QTcpSocket *socket)
{
    GuardedTcpServer::Streaming(socket);
    socket->write("HTTP/1.1 200 OK\r\n"
                  "Content-Type: "
        + QByteArray(EventStream)
        + "\r\n"
          "Cache-Control: no-store\r\n"
          "X-Content-Type-Options: nosniff\r\n");
    if (!options_.Http.CertFile.isEmpty())
        socket->write(QByteArray("Strict-Transport-Security: ") + StrictTransport + "\r\n");
    socket->write("Connection: keep-alive\r\n\r\n"
                  "retry: 1000\n\n");
    socket->write("event: state\ndata: " + QJsonDocument(State()).toJson(QJsonDocument::Compact) + "\n\n");
    socket->write(
        "event: program\ndata: " + QJsonDocument(programs_->Run()).toJson(QJsonDocument::Compact) + "\n\n");
    streams_.emplace_back(socket);
    connect(socket, &QObject::destroyed, this, [this] {
        std::erase_if(streams_, [](const QPointer<QTcpSocket> &s) { return s.isNull(); });
        if (streams_.empty())
            keepAlive_.stop();
    });
    // Nobody looking costs nothing: the keep-alive runs only for open pages.
    if (!keepAlive_.isActive())
        keepAlive_.start();
}

void TWebServer::Push(const QByteArray &event, const QJsonObject &data)
{
    const QByteArray message
        = "event: " + event + "\ndata: " + QJsonDocument(data).toJson(QJsonDocument::Compact) + "\n\n";
    for (const auto &stream : streams_) {
        if (stream)
            PushTo(stream, message);
    }
}

void TWebServer::PushTo(QTcpSocket *stream, const QByteArray &message)
{
    if (stream->state() != QAbstractSocket::ConnectedState)
        return;
    const QString peer = stream->peerAddress().toString();
    if (!GuardedTcpServer::Push(stream, message))
        emit Logged(QStringLiteral("%1 web: the page at %2 fell %3 KiB behind; its push stream is closed")
                        .arg(LogTime(), peer)
                        .arg(GuardedTcpServer::MostQueuedPushBytes / 1024));
}

QJsonObject TWebServer::Channel(int channel) const
{
    const auto bit = static_cast<std::uint8_t>(1u << channel);
    QJsonObject object { { QStringLiteral("channel"), channel + 1 },
        { QStringLiteral("name"), ChannelName(options_, channel) },
        { QStringLiteral("on"), (relays_.Pattern() & bit) != 0 },
        { QStringLiteral("held"), (relays_.Owner().Held() & bit) != 0 },
        { QStringLiteral("program"), (relays_.Owner().Program() & bit) != 0 } };
    WebHolds::AddUntil(object, relays_, channel);
    return object;
}

QJsonObject TWebServer::State() const
{
    QJsonArray channels;
    for (int c = 0; c < ChannelCount; ++c)
        channels.append(Channel(c));
    const bool available = available_ && SmallPort && SmallPort->Opened();
    QJsonObject clock { { QStringLiteral("running"), relays_.Owner().ClockRunning() },
        { QStringLiteral("file"), options_.ClockFile } };
    WebHolds::AddPause(clock, relays_);
    return {
        { QStringLiteral("pattern"), relays_.Pattern() },
        { QStringLiteral("channels"), channels },
        { QStringLiteral("board"),
            QJsonObject { { QStringLiteral("available"), available },
                { QStringLiteral("driver"), QString::fromStdString(PortDriverSetting()) } } },
        { QStringLiteral("clock"), clock },
    };
}

QJsonObject TWebServer::LogJson(const LogEntry &entry) const
{
    QJsonArray on, off;
    for (int c = 0; c < ChannelCount; ++c) {
        const auto bit = static_cast<std::uint8_t>(1u << c);
        if ((entry.After & bit) && !(entry.Before & bit))
            on.append(c + 1);
        if (!(entry.After & bit) && (entry.Before & bit))
            off.append(c + 1);
    }
    return { { QStringLiteral("time"), entry.Time }, { QStringLiteral("pattern"), entry.After },
        { QStringLiteral("on"), on }, { QStringLiteral("off"), off },
        { QStringLiteral("source"), entry.Source } };
}

const Schedule *TWebServer::ClockSchedule(QString &error)
{
    // Read again only when a file is another: a page asks every minute.
    const ClockIdentity files = ClockIdentityOf(options_.ClockFile);
    if (!files.Table.exists) {
        error = QStringLiteral("%1: no such file").arg(options_.ClockFile);
        schedule_.reset();
        clockFiles_.reset();
        return nullptr;
    }
    if (!schedule_ || files != scheduleRead_) {
        schedule_.reset();
        clockFiles_.reset();
        if (auto loaded = LoadClockFiles(options_.ClockFile, &error)) {
            clockFiles_ = std::make_unique<ClockFiles>(std::move(*loaded));
            schedule_ = std::make_unique<Schedule>(clockFiles_->Table, clockFiles_->Extras);
            scheduleRead_ = files;
        }
    }
    return schedule_.get();
}

TWebServer::Reply TWebServer::SetChannel(int channel, const QByteArray &body)
{
    QJsonParseError parseError {};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (WebNames::Asks(document.object())) {
        QString name;
        if (const QString problem = WebNames::Check(document.object(), name); !problem.isEmpty())
            return Error(Status::BadRequest, problem);
        if (const QString failed = WebNames::Store(channel, name); !failed.isEmpty())
            return Error(Status::InternalServerError, failed);
        emit ChannelNamed(channel, name);
        if (!streams_.empty())
            Push("state", State());
        return Json(Channel(channel));
    }
    if (WebHolds::Asks(document.object())) {
        const QString problem = WebHolds::Change(relays_, channel, document.object());
        return problem.isEmpty() ? Json(Channel(channel)) : Error(Status::BadRequest, problem);
    }
    const QJsonValue on = document.object().value(QStringLiteral("on"));
    if (!document.isObject() || !on.isBool())
        return Error(
            Status::BadRequest, QStringLiteral("the body must be {\"on\": true} or {\"on\": false}"));
    const auto bit = static_cast<std::uint8_t>(1u << channel);
    const std::uint8_t pattern = relays_.Pattern();
    relays_.Command(on.toBool() ? pattern | bit : pattern & static_cast<std::uint8_t>(~bit), "web");
    return Json(Channel(channel));
}

TWebServer::Reply TWebServer::SetPattern(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonValue value = document.object().value(QStringLiteral("pattern"));
    const double number = value.toDouble(-1);
    if (!document.isObject() || !value.isDouble() || number < 0 || number > 255
        || number != static_cast<int>(number))
        return Error(Status::BadRequest, QStringLiteral("the body must be {\"pattern\": 0..255}"));
    relays_.Command(static_cast<std::uint8_t>(number), "web");
    return Json(QJsonObject { { QStringLiteral("pattern"), relays_.Pattern() } });
}

TWebServer::Reply TWebServer::Next(const QHttpServerRequest &request)
{
    const QUrlQuery query = request.query();
    int count = DefaultNext;
    if (query.hasQueryItem(QStringLiteral("n"))) {
        bool ok = false;
        count = query.queryItemValue(QStringLiteral("n")).toInt(&ok);
        if (!ok || count < 1 || count > MostNext)
            return Error(Status::BadRequest, QStringLiteral("n is 1 to %1").arg(MostNext));
    }
    ClockTime from = clock_.Now().Time;
    if (query.hasQueryItem(QStringLiteral("from"))
        && !ParseClockTime(query.queryItemValue(QStringLiteral("from"), QUrl::FullyDecoded), from))
        return Error(Status::BadRequest, QStringLiteral("from is YYYY-MM-DD HH:MM:SS"));
    QString error;
    const Schedule *schedule = ClockSchedule(error);
    if (!schedule)
        return Error(Status::NotFound, error);
    QJsonArray list;
    for (const Switching &s : NextSwitchings(*schedule, from, count))
        list.append(QJsonObject { { QStringLiteral("time"), FormatClockTime(s.Time) },
            { QStringLiteral("channel"), s.Channel + 1 },
            { QStringLiteral("name"), ChannelName(options_, s.Channel) }, { QStringLiteral("on"), s.On } });
    return Json(QJsonObject {
        { QStringLiteral("from"), FormatClockTime(from) }, { QStringLiteral("switchings"), list } });
}

TWebServer::Reply TWebServer::Extras(const QByteArray *change)
{
    if (!options_.Clock)
        return Error(Status::NotFound, QStringLiteral("the service runs no switch clock"));
    const QString fileName = ExtrasFileFor(options_.ClockFile);
    QString error;
    auto extras = ReadClockExtrasFile(fileName, &error);
    if (!extras)
        return Error(Status::Conflict, error);
    if (change) {
        const auto args = BodyArguments(*change);
        if (!args)
            return Error(Status::BadRequest,
                QStringLiteral("the body must be {\"args\": [...]}, up to %1 words as zrl8 extras takes them")
                    .arg(MostBodyArguments));
        const QStringList &list = *args;
        QString problem;
        const auto arguments = ReadExtrasArguments(list, &problem);
        ExtrasChange change { problem, {} };
        if (arguments && !arguments->help)
            change = ApplyExtrasChange(*arguments, *extras);
        else if (arguments)
            change.problem = QStringLiteral("--help is for the command line");
        if (!change.problem.isEmpty() || !change.refusal.isEmpty())
            return Error(Status::BadRequest, change.problem.isEmpty() ? change.refusal : change.problem);
        const QString failed = SaveClockExtrasFile(fileName, *extras);
        if (!failed.isEmpty())
            return Error(Status::InternalServerError, failed);
        emit Logged(
            QStringLiteral("%1 web: %2 changed: %3").arg(LogTime(), fileName, list.join(QLatin1Char(' '))));
    }
    QJsonArray items;
    for (const ExtrasLine &line : DescribeExtras(*extras))
        items.append(QJsonObject { { QStringLiteral("text"), line.text },
            { QStringLiteral("remove"), QJsonArray::fromStringList(line.remove) } });
    return Json(QJsonObject { { QStringLiteral("file"), fileName }, { QStringLiteral("items"), items } });
}

TWebServer::Reply TWebServer::Week(const QHttpServerRequest &request, bool svg)
{
    const QUrlQuery query = request.query();
    const ClockTime now = clock_.Now().Time;
    ClockTime from = now;
    if (query.hasQueryItem(QStringLiteral("from"))
        && !ParseClockTime(query.queryItemValue(QStringLiteral("from"), QUrl::FullyDecoded), from))
        return Error(Status::BadRequest, QStringLiteral("from is YYYY-MM-DD"));
    from.Hour = from.Minute = from.Second = 0;
    QString error;
    const Schedule *schedule = ClockSchedule(error);
    if (!schedule)
        return Error(Status::NotFound, error);
    constexpr int Days = 7;
    const auto intervals = OnIntervals(*schedule, from, Days);
    if (svg)
        return { Status::Ok, "image/svg+xml",
            WeekSvg(intervals, from, Days, options_.Mqtt.ChannelNames, now).toUtf8(), false, {} };
    QJsonArray list;
    for (const OnInterval &on : intervals)
        list.append(QJsonObject { { QStringLiteral("channel"), on.Channel + 1 },
            { QStringLiteral("start"), FormatClockTime(on.Start) },
            { QStringLiteral("end"), FormatClockTime(on.End) } });
    return Json(
        QJsonObject { { QStringLiteral("from"), FormatClockTime(from) }, { QStringLiteral("days"), Days },
            { QStringLiteral("now"), FormatClockTime(now) }, { QStringLiteral("intervals"), list } });
}
