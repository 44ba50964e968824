/*
 * Maps the paths of the page to resources compiled into the program and answers with their
 * contents; the table is the one place that ties a path to its resource and type.
 */
#include "cli/http/WebAssets.h"

#include <QFile>

namespace {
// A new script of the page is one row here and one <script> tag in index.html.
const WebAsset Assets[] = {
    { "/", ":/web/index.html", "text/html; charset=utf-8" },
    { "/index.html", ":/web/index.html", "text/html; charset=utf-8" },
    { "/app.js", ":/web/app.js", "text/javascript; charset=utf-8" },
    { "/style.css", ":/web/style.css", "text/css; charset=utf-8" },
    { "/forms.css", ":/web/forms.css", "text/css; charset=utf-8" },
    { "/forms.js", ":/web/forms.js", "text/javascript; charset=utf-8" },
    { "/points.js", ":/web/points.js", "text/javascript; charset=utf-8" },
    { "/extras.js", ":/web/extras.js", "text/javascript; charset=utf-8" },
    { "/programs.js", ":/web/programs.js", "text/javascript; charset=utf-8" },
    { "/status.js", ":/web/status.js", "text/javascript; charset=utf-8" },
    { "/status.css", ":/web/status.css", "text/css; charset=utf-8" },
};
} // namespace

WebReply WebAsset::Answer() const
{
    // The resource is read anew for each answer, so nothing is cached between requests.
    QFile file(QString::fromLatin1(Resource));
    const QByteArray body = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    return { WebReply::Status::Ok, Type, body, false, {}, false };
}

std::span<const WebAsset> WebAssets()
{
    // The span points into a static table, so it stays valid for as long as the program runs.
    return Assets;
}
