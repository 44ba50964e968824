/*
 * The clock's pause is kept across restarts in a small JSON file. ServeStateFile picks its place,
 * SaveServeState writes it and ReadServeState checks what it finds. A missing file or one without
 * a pause gives an empty state silently; content that fails a check gives an empty state and a
 * warning, so the caller can carry on without the pause.
 */
#include "cli/ServeState.h"

#include "core/ReadLimited.h"
#include "core/SaveFile.h"
#include "swclock/core/SchedulePreview.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// A few dozen bytes are written; anything much larger is not ours.
constexpr qsizetype MostStateBytes = 65'536;
} // namespace

QString ServeStateFile()
{
    // systemd may list several folders; the first is the unit's own.
    const QString given = qEnvironmentVariable("STATE_DIRECTORY").section(QLatin1Char(':'), 0, 0);
    // "/a:/b" in STATE_DIRECTORY gives "/a/state.json".
    if (!given.isEmpty())
        return QDir(given).filePath(QStringLiteral("state.json"));
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative one is invalid by the XDG rules and is ignored.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::home().filePath(QStringLiteral(".local/state"));
    return QDir(base).filePath(QStringLiteral("zrl8/state.json"));
}

TServeState ReadServeState(const QString &file, QString &warning)
{
    TServeState state;
    if (!QFileInfo::exists(file))
        return state;
    // One byte beyond the limit is requested, so that a file of exactly 65,536 bytes passes and a
    // longer one shows itself without being read whole.
    const LimitedRead read = ReadLimited(file, MostStateBytes + 1);
    if (read.Failure != ReadFailure::None) {
        warning = QStringLiteral("%1: %2").arg(file, read.Reason);
        return state;
    }
    if (read.Bytes.size() > MostStateBytes) {
        warning = QStringLiteral("%1: too large for a state file").arg(file);
        return state;
    }
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(read.Bytes, &error);
    // A parse error leaves a null document, so broken JSON and a top-level array both end here.
    if (!document.isObject()) {
        warning = QStringLiteral("%1: not a JSON object").arg(file);
        return state;
    }
    const QJsonValue pause = document.object().value(QStringLiteral("pause"));
    if (pause.isUndefined())
        return state;
    const QJsonValue until = pause.toObject().value(QStringLiteral("until"));
    const QJsonValue off = pause.toObject().value(QStringLiteral("off"));
    ClockTime time;
    // toObject gives an empty object for any other type, so the lookups above are harmless before
    // this check. A missing "off" is accepted and read as false.
    if (!pause.isObject() || !until.isString() || !ParseClockTime(until.toString(), time)
        || !(off.isBool() || off.isUndefined())) {
        warning = QStringLiteral("%1: the pause is not {\"until\": \"YYYY-MM-DD HH:MM:SS\", \"off\": false}")
                      .arg(file);
        return state;
    }
    state.PausedUntil = time;
    state.PauseOff = off.toBool();
    return state;
}

QString SaveServeState(const QString &file, const TServeState &state)
{
    if (!QDir().mkpath(QFileInfo(file).path()))
        return QStringLiteral("cannot make the folder %1").arg(QFileInfo(file).path());
    // Without a pause an empty object is saved, which replaces an earlier pause so that a restart
    // does not bring it back.
    QJsonObject object;
    if (state.PausedUntil)
        object.insert(QStringLiteral("pause"),
            QJsonObject { { QStringLiteral("until"), FormatClockTime(*state.PausedUntil) },
                { QStringLiteral("off"), state.PauseOff } });
    return SaveFileContents(file, QJsonDocument(object).toJson());
}
