/*
 * Reads and changes the switch points of a schedule file for the API. AnswerPoints loads the file
 * for a read; for a change it takes the words out of the body with BodyArguments and passes them
 * to ChangePointsFile. Both ways end in PointsJson, so a change answers with the whole resulting
 * table.
 */
#include "cli/http/WebPoints.h"

#include "cli/LoadFiles.h"
#include "cli/ScheduleFileArgument.h"
#include "swclock/core/PointEdit.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

using Status = QHttpServerResponder::StatusCode;

PointsAnswer Refusal(Status code, const QString &text)
{
    return { code, QJsonObject { { QStringLiteral("error"), text } }, {} };
}

QJsonObject PointsJson(const SwitchTable &table)
{
    QJsonArray points;
    for (const PointLine &line : DescribePoints(table))
        points.append(QJsonObject { { QStringLiteral("channel"), line.Channel },
            { QStringLiteral("index"), line.Index }, { QStringLiteral("on"), line.On },
            { QStringLiteral("off"), line.Off } });
    return QJsonObject { { QStringLiteral("points"), points },
        { QStringLiteral("count"), table.PointCount() } };
}

} // namespace

std::optional<QStringList> BodyArguments(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonArray args = document.object().value(QStringLiteral("args")).toArray();
    // A missing "args", or one that is no array, has become an empty array by now and is refused
    // by the same test.
    if (!document.isObject() || args.isEmpty() || args.size() > MostBodyArguments)
        return std::nullopt;
    QStringList list;
    for (const auto &arg : args) {
        // One bad word refuses the whole list, so a change is never tried with some of its words
        // left out.
        if (!arg.isString() || arg.toString().size() > LongestBodyArgument)
            return std::nullopt;
        list << arg.toString();
    }
    return list;
}

PointsAnswer AnswerPoints(const QString &fileName, const QByteArray *change)
{
    if (!change) {
        QString error;
        const auto table = LoadScheduleFile(fileName, &error);
        if (!table)
            return Refusal(Status::Conflict, error);
        return { Status::Ok, PointsJson(*table), {} };
    }
    const auto words = BodyArguments(*change);
    if (!words)
        return Refusal(Status::BadRequest,
            QStringLiteral("the body must be {\"args\": [...]}, up to %1 words as zrl8 points takes them")
                .arg(MostBodyArguments));
    const PointsSave saved = ChangePointsFile(fileName, *words);
    // Problem is answered as a bad request, Failure as a conflict like a file that does not load;
    // the table is used only when both are empty.
    if (!saved.Problem.isEmpty())
        return Refusal(Status::BadRequest, saved.Problem);
    if (!saved.Failure.isEmpty())
        return Refusal(Status::Conflict, saved.Failure);
    return { Status::Ok, PointsJson(saved.Table), words->join(QLatin1Char(' ')) };
}
