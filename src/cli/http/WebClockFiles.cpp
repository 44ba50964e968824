/*
 * Reads and changes the clock's switch points and extras for the API. A read and a change share
 * one path, told apart by a null or given body, so both answer with the resulting content. Without
 * the clock option neither file is touched. Changes that went through are logged with the file's
 * name.
 */
#include "cli/http/WebClockFiles.h"

#include "cli/ExtrasEdit.h"
#include "cli/ServeOptions.h"
#include "cli/VerbLog.h"
#include "cli/http/WebPoints.h"
#include "swclock/core/ExtrasFile.h"

#include <QJsonArray>

namespace {
using Status = WebReply::Status;
} // namespace

WebClockFiles::WebClockFiles(const TServeOptions &options, Log log)
    : options_(options)
    , log_(std::move(log))
{
}

WebReply WebClockFiles::PointsOf(const QByteArray *change)
{
    if (!options_.Clock)
        return WebReply::NoClock();
    const PointsAnswer answer = AnswerPoints(options_.ClockFile, change);
    if (!answer.Changed.isEmpty())
        log_(QStringLiteral("%1 web: %2 changed: %3").arg(LogTime(), options_.ClockFile, answer.Changed));
    return WebReply::Json(answer.Json, answer.Code);
}

WebReply WebClockFiles::ExtrasOf(const QByteArray *change)
{
    if (!options_.Clock)
        return WebReply::NoClock();
    const QString fileName = ExtrasFileFor(options_.ClockFile);
    QString error;
    auto extras = ReadClockExtrasFile(fileName, &error);
    // A file that cannot be read ends the request here, for a change too, so it is not overwritten
    // by a save.
    if (!extras)
        return WebReply::Error(Status::Conflict, error);
    if (change) {
        const auto args = BodyArguments(*change);
        if (!args)
            return WebReply::Error(Status::BadRequest,
                QStringLiteral("the body must be {\"args\": [...]}, up to %1 words as zrl8 extras takes them")
                    .arg(MostBodyArguments));
        const QStringList &list = *args;
        QString problem;
        const auto arguments = ReadExtrasArguments(list, &problem);
        // The parser's message is the starting value, so it stands when there are no arguments.
        // Parsed arguments replace it with the outcome of the change, except for help, which is
        // refused.
        ExtrasChange made { problem, {} };
        if (arguments && !arguments->help)
            made = ApplyExtrasChange(*arguments, *extras);
        else if (arguments)
            made.problem = QStringLiteral("--help is for the command line");
        if (!made.problem.isEmpty() || !made.refusal.isEmpty())
            return WebReply::Error(Status::BadRequest, made.problem.isEmpty() ? made.refusal : made.problem);
        // Saving comes before the log line and the listing, so a failed save is neither logged as
        // a change nor shown as the new content.
        const QString failed = SaveClockExtrasFile(fileName, *extras);
        if (!failed.isEmpty())
            return WebReply::Error(Status::InternalServerError, failed);
        log_(QStringLiteral("%1 web: %2 changed: %3").arg(LogTime(), fileName, list.join(QLatin1Char(' '))));
    }
    QJsonArray items;
    // Next to its text, each item carries the words that remove it, so a client need not build
    // them itself.
    for (const ExtrasLine &line : DescribeExtras(*extras))
        items.append(QJsonObject { { QStringLiteral("text"), line.text },
            { QStringLiteral("remove"), QJsonArray::fromStringList(line.remove) } });
    return WebReply::Json(
        QJsonObject { { QStringLiteral("file"), fileName }, { QStringLiteral("items"), items } });
}
