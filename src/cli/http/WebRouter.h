#pragma once

#include "cli/http/WebReply.h"

#include <QHttpServerRequest>
#include <QString>
#include <functional>
#include <vector>

class QTcpSocket;

// A request as a handler sees it.
struct WebCall {
    const QHttpServerRequest &Request;
    QTcpSocket *Socket;
    // What follows the prefix of a route that ends in "*": "stop" of
    // /api/program/stop for /api/program/*.
    QString Rest;
};

// The pages and calls of the service as a table of routes: a method, a path
// (a prefix when it ends in "*") and the handler. A GET route answers HEAD
// too; OPTIONS and the Allow of a 405 are read off the table.
class WebRouter {
public:
    using Method = QHttpServerRequest::Method;
    using Handler = std::function<WebReply(const WebCall &)>;

    void Add(Method method, const QString &path, Handler handler);
    // The 404 text for paths under prefix (ending in "*") that no route takes.
    void Missing(const QString &prefix, const QString &text);

    WebReply Answer(const QHttpServerRequest &request, QTcpSocket *socket) const;
    // "GET, HEAD, POST, OPTIONS" and the like; empty: no such page.
    QByteArray Allowed(const QString &path) const;

private:
    struct Route {
        Method Verb;
        QString Path; // without the "*" of a prefix
        bool Prefix;
        Handler Handle;
    };
    // The routes of path: those of the exact path, else those of its longest prefix.
    std::vector<const Route *> RoutesOf(const QString &path) const;

    std::vector<Route> routes_;
    std::vector<std::pair<QString, QString>> missing_;
};
