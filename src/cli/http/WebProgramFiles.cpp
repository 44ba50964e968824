/*
 * Answers reads, saves and deletions of single .abl programs in one folder. AnswerProgramFile
 * takes method and name from the request, refuses a bad name, and hands on to Read, Save or
 * Delete. Save has StepsOf turn the JSON body into steps and encodes those; Read goes the other
 * way through StepsJson. WebPrograms is only asked, for its listing and its run. Changed is filled
 * in only after a save or deletion has succeeded, so a refusal leaves no log text.
 */
#include "cli/http/WebProgramFiles.h"

#include "cli/http/WebPrograms.h"
#include "core/SaveFile.h"
#include "progflow/core/AblFormat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <cmath>
#include <optional>
#include <vector>

namespace {

using Status = QHttpServerResponder::StatusCode;
// What a file system takes as one name.
constexpr qsizetype LongestNameBytes = 255;

ProgramFileAnswer Refusal(Status code, const QString &text)
{
    return { code, QJsonObject { { QStringLiteral("error"), text } }, {} };
}

// Why name cannot be a program of the folder, empty when it can: a name is
// never a path, and never a hidden file.
QString NameProblem(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("name the program: /api/programs/NAME.abl");
    if (name.contains(u'/'))
        return QStringLiteral("a program's name is no path: it holds no slash");
    if (name.startsWith(u'.'))
        return QStringLiteral("a program's name may not begin with a dot");
    // A leading dot is already refused, so this catches dots further in, such as "a..abl".
    if (name.contains(QLatin1String("..")))
        return QStringLiteral("a program's name may not hold \"..\"");
    for (const QChar c : name) {
        // Letters and digits are those of Unicode, so "Tür 1.abl" passes. Each QChar is one UTF-16
        // unit: a character that needs two of them is refused, as neither half is a letter.
        // Backslashes, colons and control characters fall out here as well.
        if (!c.isLetter() && !c.isDigit() && c != u' ' && c != u'_' && c != u'.' && c != u'-')
            return QStringLiteral("a program's name holds letters, digits, spaces and _ . - only");
    }
    if (!name.endsWith(QLatin1String(".abl"), Qt::CaseInsensitive))
        return QStringLiteral("a program's name ends in .abl");
    // Counted in UTF-8 bytes, not characters: 126 times "ä" plus ".abl" is 130 characters but 256
    // bytes, one too many.
    if (name.toUtf8().size() > LongestNameBytes)
        return QStringLiteral("a program's name is at most %1 bytes long").arg(LongestNameBytes);
    return {};
}

// A whole number from min to max, as JSON numbers are doubles.
std::optional<std::int64_t> WholeNumber(const QJsonValue &value, std::int64_t min, std::int64_t max)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The range is checked before the cast, because converting a double that does not fit the
    // integer is undefined. 250.0 counts as 250; 1.5 is refused.
    if (number != std::floor(number) || number < static_cast<double>(min)
        || number > static_cast<double>(max))
        return std::nullopt;
    return static_cast<std::int64_t>(number);
}

// The steps of a body, or nothing with what is wrong in problem.
std::optional<std::vector<ProgramStep>> StepsOf(const QByteArray &body, QString &problem)
{
    static const QString Shape
        = QStringLiteral("the body must be {\"steps\": [{\"pattern\": 0-255, \"ms\": N}, ...]}");
    QJsonParseError parsed;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parsed);
    if (parsed.error != QJsonParseError::NoError) {
        problem = QStringLiteral("the body is no JSON (%1 at byte %2): %3")
                      .arg(parsed.errorString())
                      .arg(parsed.offset)
                      .arg(Shape);
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    if (!document.isObject() || !object.value(QStringLiteral("steps")).isArray()) {
        problem = Shape;
        return std::nullopt;
    }
    // Other keys are refused, not skipped: a body with "repeat" beside "steps" would otherwise be
    // saved without it and still be answered as a success.
    for (auto key = object.begin(); key != object.end(); ++key) {
        if (key.key() != QLatin1String("steps")) {
            problem = QStringLiteral("unknown key \"%1\": %2").arg(key.key(), Shape);
            return std::nullopt;
        }
    }
    const QJsonArray list = object.value(QStringLiteral("steps")).toArray();
    if (list.isEmpty()) {
        problem = QStringLiteral("a program has at least one step");
        return std::nullopt;
    }
    // Comes before the reserve below, which therefore never asks for more than
    // MostProgramFileSteps entries.
    if (list.size() > MostProgramFileSteps) {
        problem = QStringLiteral("a program has at most %1 steps, not %2")
                      .arg(MostProgramFileSteps)
                      .arg(list.size());
        return std::nullopt;
    }
    std::vector<ProgramStep> steps;
    steps.reserve(static_cast<std::size_t>(list.size()));
    for (qsizetype n = 0; n < list.size(); ++n) {
        // Messages count from 1: the first entry of the array, n = 0, is "step 1".
        const QString which = QStringLiteral("step %1").arg(n + 1);
        const QJsonObject step = list.at(n).toObject();
        // Exactly two keys with both names present leaves no room for a third. An entry that is no
        // object is caught by isObject().
        if (!list.at(n).isObject() || step.size() != 2 || !step.contains(QStringLiteral("pattern"))
            || !step.contains(QStringLiteral("ms"))) {
            problem = QStringLiteral("%1 must be {\"pattern\": 0-255, \"ms\": N} and no more").arg(which);
            return std::nullopt;
        }
        const auto pattern = WholeNumber(step.value(QStringLiteral("pattern")), 0, 255);
        if (!pattern) {
            problem = QStringLiteral("%1: \"pattern\" is a whole number from 0 to 255").arg(which);
            return std::nullopt;
        }
        const auto ms = WholeNumber(step.value(QStringLiteral("ms")), 0, LongestStepMs);
        if (!ms) {
            problem = QStringLiteral("%1: \"ms\" is a whole number of milliseconds from 0 to %2")
                          .arg(which)
                          .arg(LongestStepMs);
            return std::nullopt;
        }
        // The narrowing cast loses nothing, as WholeNumber has kept the pattern within 0 to 255.
        steps.push_back(StepLasting(static_cast<std::uint8_t>(*pattern), *ms));
    }
    return steps;
}

QJsonObject StepsJson(const std::vector<ProgramStep> &steps)
{
    QJsonArray list;
    for (const ProgramStep &step : steps)
        list.append(QJsonObject { { QStringLiteral("pattern"), step.Pattern },
            { QStringLiteral("ms"), static_cast<qint64>(StepDuration(step).count()) } });
    return QJsonObject { { QStringLiteral("steps"), list } };
}

// The state has to be looked at as well as the name, because WebPrograms keeps the file name after
// a run has ended. A paused run counts as playing.
bool Playing(const WebPrograms &programs, const QString &name)
{
    const QJsonObject run = programs.Run();
    return run.value(QStringLiteral("file")).toString() == name
        && run.value(QStringLiteral("state")).toString() != QLatin1String("stopped");
}

ProgramFileAnswer Read(const QString &path, const QString &name, const WebPrograms &programs)
{
    // What the list shows and nothing else: no link out of the folder.
    if (!programs.Files().contains(name))
        return Refusal(Status::NotFound, QStringLiteral("no program %1").arg(name));
    // The listing has checked only size, mark and links. A file that passes there but cannot be
    // read as a program is a conflict with the reader's reason, not a missing program.
    const AblRead read = ReadAblFile(path);
    if (read.Error != AblError::None)
        return Refusal(Status::Conflict, QStringLiteral("%1: %2").arg(name, read.Reason));
    return { Status::Ok, StepsJson(read.Steps), {} };
}

// The body is judged completely before the disk is touched, so a bad step leaves an existing
// program as it was. Nothing asks whether the file exists: the same call creates a program or
// replaces one.
ProgramFileAnswer Save(const QString &path, const QString &name, const QByteArray &body)
{
    QString problem;
    const auto steps = StepsOf(body, problem);
    if (!steps)
        return Refusal(Status::BadRequest, problem);
    // A save replaces the link, which someone put there on purpose.
    if (QFileInfo(path).isSymLink())
        return Refusal(
            Status::Conflict, QStringLiteral("%1 is a link: change the file it points to").arg(name));
    const QString failure = SaveFileContents(path, EncodeAbl(*steps));
    if (!failure.isEmpty())
        return Refusal(Status::Conflict, QStringLiteral("cannot save %1: %2").arg(name, failure));
    return { Status::Ok,
        QJsonObject { { QStringLiteral("file"), name },
            { QStringLiteral("steps"), static_cast<qint64>(steps->size()) } },
        QStringLiteral("%1 saved (%2 steps)").arg(path).arg(steps->size()) };
}

ProgramFileAnswer Delete(const QString &path, const QString &name)
{
    const QFileInfo info(path);
    // exists() follows a link and is false when its target is gone; the second test keeps such a
    // dangling link deletable.
    if (!info.exists() && !info.isSymLink())
        return Refusal(Status::NotFound, QStringLiteral("no program %1").arg(name));
    // isDir() follows links too, so a link to a folder is not taken for the folder itself.
    if (info.isDir() && !info.isSymLink())
        return Refusal(Status::Conflict, QStringLiteral("%1 is a folder, not a program").arg(name));
    QFile file(path);
    if (!file.remove())
        return Refusal(
            Status::Conflict, QStringLiteral("cannot delete %1: %2").arg(name, file.errorString()));
    return { Status::Ok, QJsonObject { { QStringLiteral("file"), name } },
        QStringLiteral("%1 deleted").arg(path) };
}

} // namespace

// WebPolicy::Refused asks this to choose the body limit: 100,000 steps of 64 bytes plus 1024 make
// 6,401,024 bytes, against 16,384 for other requests. Only the prefix is compared here; the name
// is judged later by AnswerProgramFile.
bool IsProgramFileSave(const QHttpServerRequest &request)
{
    return request.method() == QHttpServerRequest::Method::Put
        && request.url().path().startsWith(ProgramFilePrefix);
}

ProgramFileAnswer AnswerProgramFile(
    const QString &folder, const WebPrograms &programs, const QHttpServerRequest &request)
{
    using Method = QHttpServerRequest::Method;
    const Method method = request.method();
    if (method != Method::Get && method != Method::Head && method != Method::Put && method != Method::Delete)
        return Refusal(Status::MethodNotAllowed, QStringLiteral("method not allowed"));
    // Decoded fully before the check, so that "a%2Fb.abl" reaches NameProblem as "a/b.abl" and is
    // refused for its slash. Cutting by length relies on the caller passing only paths that begin
    // with ProgramFilePrefix.
    const QString name = request.url().path(QUrl::FullyDecoded).mid(ProgramFilePrefix.size());
    if (const QString problem = NameProblem(name); !problem.isEmpty())
        return Refusal(Status::BadRequest, problem);
    // Must come after NameProblem: QDir::filePath gives back an absolute name unchanged, which
    // would leave the folder.
    const QString path = QDir(folder).filePath(name);
    if (method == Method::Get || method == Method::Head)
        return Read(path, name, programs);
    // Reads have returned by now, so a program can be looked at while it plays; only a save or a
    // deletion has to wait for the stop.
    if (Playing(programs, name))
        return Refusal(Status::Conflict, QStringLiteral("%1 is playing: stop it first").arg(name));
    return method == Method::Put ? Save(path, name, request.body()) : Delete(path, name);
}
