#include "cli/http/WebPolicy.h"

#include "cli/http/WebProgramFiles.h"

#include <QHostAddress>

namespace {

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

} // namespace

namespace WebPolicy {

bool Changes(QHttpServerRequest::Method method)
{
    using Method = QHttpServerRequest::Method;
    return method != Method::Get && method != Method::Head && method != Method::Options;
}

std::optional<WebReply> Refused(const QHttpServerRequest &request, bool login)
{
    using Status = WebReply::Status;
    if (request.url().toEncoded().size() > MostUrlBytes)
        return WebReply::Error(Status::UriTooLong, QStringLiteral("the address is too long"));
    qsizetype headerBytes = 0;
    for (const auto &[name, value] : request.headers())
        headerBytes += name.size() + value.size() + 4;
    if (headerBytes > MostHeaderBytes)
        return WebReply::Error(
            Status::RequestHeaderFieldsTooLarge, QStringLiteral("the headers are too large"));
    if (request.body().size() > (IsProgramFileSave(request) ? MostProgramFileBytes : MostBodyBytes))
        return WebReply::Error(Status::PayloadTooLarge, QStringLiteral("the body is too large"));
    // Qt's parser reads a chunked body; any other coding it would take for plain bytes.
    const QByteArray coding = request.value("Transfer-Encoding").trimmed();
    if (!coding.isEmpty() && coding.compare("chunked", Qt::CaseInsensitive) != 0)
        return WebReply::Error(
            Status::LengthRequired, QStringLiteral("send the body plain, with a Content-Length"));
    if (!login && !LoopbackHost(request.value("Host")))
        return WebReply::Error(Status::MisdirectedRequest,
            QStringLiteral("this service answers to 127.0.0.1 or localhost only"));
    return std::nullopt;
}

std::optional<WebReply> CrossSite(const QHttpServerRequest &request, bool tls)
{
    using Status = WebReply::Status;
    if (!Changes(request.method()))
        return std::nullopt;
    // A form or a script of another site cannot set this header without
    // the browser asking first, and the service never says yes.
    if (request.value("X-Requested-By") != "zrl8")
        return WebReply::Error(
            Status::Forbidden, QStringLiteral("a change needs the header X-Requested-By: zrl8"));
    const QByteArray origin = request.value("Origin");
    if (!origin.isEmpty() && !OwnOrigin(origin, request.value("Host"), tls))
        return WebReply::Error(Status::Forbidden, QStringLiteral("a change from another site is refused"));
    return std::nullopt;
}

bool TwoLengths(const QHttpServerRequest &request)
{
    return !request.value("Transfer-Encoding").isEmpty() && !request.value("Content-Length").isEmpty();
}

} // namespace WebPolicy
