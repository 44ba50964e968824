/*
 * Finds the handler of a request by its path first and by its method second. Answer and Allowed
 * both go through RoutesOf, so the methods named in an Allow header are those the table serves. A
 * handler runs inside Answer, on the caller's thread, and its reply goes back unchanged.
 */
#include "cli/http/WebRouter.h"

#include <QStringList>
#include <algorithm>

namespace {
using Status = WebReply::Status;

std::pair<QString, bool> Pattern(const QString &path)
{
    return path.endsWith(u'*') ? std::pair { path.chopped(1), true } : std::pair { path, false };
}
} // namespace

void WebRouter::Add(Method method, const QString &path, Handler handler)
{
    const auto [stem, prefix] = Pattern(path);
    routes_.push_back({ method, stem, prefix, std::move(handler) });
}

void WebRouter::Missing(const QString &prefix, const QString &text)
{
    missing_.emplace_back(Pattern(prefix).first, text);
}

std::vector<const WebRouter::Route *> WebRouter::RoutesOf(const QString &path) const
{
    std::vector<const Route *> exact, longest;
    for (const Route &route : routes_) {
        if (!route.Prefix) {
            if (route.Path == path)
                exact.push_back(&route);
        } else if (path.startsWith(route.Path)) {
            // A longer prefix throws out the shorter ones found so far. Equal ones are gathered,
            // since each method of a path is a route of its own. The pointers lead into routes_,
            // so an Add would make them invalid.
            if (!longest.empty() && longest.front()->Path.size() < route.Path.size())
                longest.clear();
            if (longest.empty() || longest.front()->Path.size() == route.Path.size())
                longest.push_back(&route);
        }
    }
    // An exact path wins even if it lacks the method asked for: the answer is then a 405, not the
    // handler of a prefix.
    return exact.empty() ? longest : exact;
}

QByteArray WebRouter::Allowed(const QString &path) const
{
    const std::vector<const Route *> routes = RoutesOf(path);
    if (routes.empty())
        return {};
    const auto has = [&](Method method) {
        return std::any_of(routes.begin(), routes.end(), [&](const Route *r) { return r->Verb == method; });
    };
    QByteArrayList methods;
    if (has(Method::Get))
        methods << "GET"
                << "HEAD";
    if (has(Method::Post))
        methods << "POST";
    if (has(Method::Put))
        methods << "PUT";
    if (has(Method::Delete))
        methods << "DELETE";
    methods << "OPTIONS";
    return methods.join(", ");
}

WebReply WebRouter::Answer(const QHttpServerRequest &request, QTcpSocket *socket) const
{
    const QString path = request.url().path();
    if (request.method() == Method::Options) {
        const QByteArray allowed = Allowed(path);
        if (allowed.isEmpty())
            return WebReply::Error(Status::NotFound, QStringLiteral("no such page"));
        return { Status::NoContent, {}, {}, false, { { "Allow", allowed } }, false };
    }
    const std::vector<const Route *> routes = RoutesOf(path);
    if (routes.empty()) {
        // Here the first match in the order of adding wins, not the longest.
        for (const auto &[prefix, text] : missing_) {
            if (path.startsWith(prefix))
                return WebReply::Error(Status::NotFound, text);
        }
        return WebReply::Error(Status::NotFound, QStringLiteral("no such page"));
    }
    // The handler still sees Head in the request; only the search treats it as Get.
    const Method method = request.method() == Method::Head ? Method::Get : request.method();
    for (const Route *route : routes) {
        if (route->Verb == method)
            return route->Handle(
                { request, socket, route->Prefix ? path.mid(route->Path.size()) : QString() });
    }
    WebReply reply = WebReply::Error(Status::MethodNotAllowed, QStringLiteral("method not allowed"));
    reply.Headers.push_back({ "Allow", Allowed(path) });
    return reply;
}
