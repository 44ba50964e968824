#pragma once

#include <QByteArray>
#include <QHttpServerResponder>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <utility>

// One answer of the page or the API as a handler makes it; the server adds
// the headers every answer carries when it sends it.
struct WebReply {
    using Status = QHttpServerResponder::StatusCode;
    // A year: the page is reached by HTTPS alone from then on.
    static constexpr char StrictTransport[] = "max-age=31536000";

    Status Code = Status::Ok;
    QByteArray Type = "application/json";
    QByteArray Body;
    bool Challenge = false; // asks for the login
    QList<std::pair<QByteArray, QByteArray>> Headers; // more headers
    // The handler answered on the socket itself and keeps it open: a push stream.
    bool Taken = false;

    static WebReply Json(const QJsonObject &object, Status code = Status::Ok);
    static WebReply Error(Status code, const QString &text);
    // The answer of a call about the switch clock when the service runs none.
    static WebReply NoClock();
};
