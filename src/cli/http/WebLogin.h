#pragma once

#include "cli/http/LoginGuard.h"
#include "cli/http/WebReply.h"

#include <QByteArray>
#include <QString>
#include <QTimer>
#include <optional>

class QHttpServerRequest;

// The login of the page: the USER:PASSWORD of the password file checked
// against each request's Basic credentials, with LoginGuard slowing down
// whoever guesses.
class WebLogin {
public:
    explicit WebLogin(LoginGuard::Log log);

    // Reads the login of passwordFile; warning is set when others may read
    // the file. False with the reason.
    bool Read(const QString &passwordFile, QString &warning, QString &error);
    // Without a login the service answers on loopback alone.
    bool Required() const { return !login_.isEmpty(); }
    // The answer to a request without the right login, or nothing.
    std::optional<WebReply> Refused(const QHttpServerRequest &request);

private:
    QByteArray login_;
    LoginGuard guard_;
    QTimer flush_;
};
