/*
 * Builds the JSON answers that handlers return: NoClock goes through Error and Error through Json,
 * so an error body is one object with an "error" text.
 */
#include "cli/http/WebReply.h"

#include <QJsonDocument>

WebReply WebReply::Json(const QJsonObject &object, Status code)
{
    return { code, "application/json", QJsonDocument(object).toJson(QJsonDocument::Compact), false, {},
        false };
}

WebReply WebReply::Error(Status code, const QString &text)
{
    return Json(QJsonObject { { QStringLiteral("error"), text } }, code);
}

WebReply WebReply::NoClock()
{
    return Error(Status::NotFound, QStringLiteral("the service runs no switch clock"));
}
