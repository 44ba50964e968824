#pragma once

#include "cli/http/WebReply.h"

#include <QHttpServerRequest>
#include <optional>

// Which requests the service takes up at all, before any page sees them:
// the limits on a request, the names it answers to without a login, and the
// guard against changes sent by another site.
namespace WebPolicy {

constexpr qsizetype MostUrlBytes = 2048;
constexpr qsizetype MostHeaderBytes = 8192;
constexpr qsizetype MostBodyBytes = 16384;

// Whether a request of method may change something: all but GET, HEAD and OPTIONS.
bool Changes(QHttpServerRequest::Method method);

// A request too large or of a body coding the parser does not read, or one
// that reached a service without login under a name other than loopback.
std::optional<WebReply> Refused(const QHttpServerRequest &request, bool login);

// A change that a page of another site could have sent.
std::optional<WebReply> CrossSite(const QHttpServerRequest &request, bool tls);

// Whether the request carries two lengths: a proxy in front may have read
// another end of the body, so whatever follows on the connection cannot be
// trusted.
bool TwoLengths(const QHttpServerRequest &request);

} // namespace WebPolicy
