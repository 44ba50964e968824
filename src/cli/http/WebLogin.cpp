/*
 * Decides whether a request may pass, by asking the guard for a wait, comparing the credentials
 * and reporting the result back to the guard. A timer flushes the guard while it has entries.
 */
#include "cli/http/WebLogin.h"

#include "cli/http/WebOptions.h"

#include <QHttpServerRequest>

namespace {
// A summary that has come due is written up to about this much later.
constexpr int FlushMs = 10'000;
} // namespace

WebLogin::WebLogin(LoginGuard::Log log)
    : guard_(std::move(log))
{
    flush_.setInterval(FlushMs);
    QObject::connect(&flush_, &QTimer::timeout, &flush_, [this] {
        guard_.Flush();
        // With no entries left there is nothing to flush; the next failed login starts the timer
        // again.
        if (guard_.Addresses() == 0)
            flush_.stop();
    });
}

bool WebLogin::Read(const QString &passwordFile, QString &warning, QString &error)
{
    return ReadHttpLogin(passwordFile, login_, warning, error);
}

std::optional<WebReply> WebLogin::Refused(const QHttpServerRequest &request)
{
    using Status = WebReply::Status;
    const QHostAddress from = request.remoteAddress();
    // This comes before the comparison, so even the right password is refused during a wait.
    if (const qint64 wait = guard_.Wait(from)) {
        WebReply reply = WebReply::Error(
            Status::TooManyRequests, QStringLiteral("too many failed logins: try again later"));
        reply.Headers.push_back({ "Retry-After", QByteArray::number((wait + 999) / 1000) });
        return reply;
    }
    const QByteArray authorization = request.value("Authorization");
    if (!SameSecret(BasicCredentials(authorization), login_)) {
        // A browser asks first without a login: that is no failed one.
        if (!authorization.isEmpty()) {
            guard_.Failed(from);
            if (!flush_.isActive())
                flush_.start();
        }
        WebReply reply = WebReply::Error(Status::Unauthorized, QStringLiteral("login required"));
        reply.Challenge = true;
        return reply;
    }
    guard_.Succeeded(from);
    return std::nullopt;
}
