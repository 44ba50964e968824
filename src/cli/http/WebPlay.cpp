/*
 * Translates between the JSON of the API and WebPrograms, which holds the run. Each command that
 * succeeds answers with Run() as it stands afterwards, so the page needs no second request to see
 * the effect.
 */
#include "cli/http/WebPlay.h"

#include "cli/http/WebPrograms.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace WebPlay {

using Status = WebReply::Status;

WebReply List(const WebPrograms &programs)
{
    return WebReply::Json(
        QJsonObject { { QStringLiteral("programs"), QJsonArray::fromStringList(programs.Files()) },
            { QStringLiteral("run"), programs.Run() } });
}

WebReply Command(WebPrograms &programs, const QString &command, const QByteArray &body)
{
    if (command == QLatin1String("play")) {
        const QJsonObject object = QJsonDocument::fromJson(body).object();
        const QJsonValue file = object.value(QStringLiteral("file"));
        const QJsonValue repeat = object.value(QStringLiteral("repeat"));
        // A body that is no JSON object ends up here too, as file is then undefined. A missing
        // repeat is allowed and toBool() makes it false: the program plays once.
        if (!file.isString() || !(repeat.isBool() || repeat.isUndefined()))
            return WebReply::Error(
                Status::BadRequest, QStringLiteral("the body must be {\"file\": NAME, \"repeat\": false}"));
        QString error;
        if (!programs.Play(file.toString(), repeat.toBool(), error))
            return WebReply::Error(Status::NotFound, error);
        return WebReply::Json(programs.Run());
    }
    if (command == QLatin1String("pause")) {
        if (!programs.TogglePause())
            return WebReply::Error(Status::Conflict, QStringLiteral("no program is playing"));
        return WebReply::Json(programs.Run());
    }
    if (command == QLatin1String("stop")) {
        // Stop returns at once when there is no run, so a repeated stop succeeds, unlike pause.
        programs.Stop();
        return WebReply::Json(programs.Run());
    }
    return WebReply::Error(Status::NotFound, QStringLiteral("no such command"));
}

} // namespace WebPlay
