/*
 * Answers what the clock will switch from a schedule kept between requests. Next and Week check
 * the query first, so a bad parameter gets a 400 before any file is looked at; then they call
 * Read, and a null from it becomes a 404 with its error text. Channels count from 0 inside and
 * from 1 in the JSON.
 */
#include "cli/http/WebSchedule.h"

#include "cli/ServeOptions.h"
#include "swclock/core/SchedulePreview.h"
#include "swclock/core/WeekPicture.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QUrlQuery>

namespace {
using Status = WebReply::Status;
constexpr int DefaultNext = 20;
constexpr int MostNext = 1000;
} // namespace

WebSchedule::WebSchedule(const TServeOptions &options, const TLocalClock &clock)
    : options_(options)
    , clock_(clock)
{
}

WebSchedule::~WebSchedule() = default;

// The pointer is good until the next Read, which may replace the schedule. Null comes with the
// reason in error.
const Schedule *WebSchedule::Read(QString &error)
{
    // Read again only when a file is another: a page asks every minute.
    const ClockIdentity files = ClockIdentityOf(options_.ClockFile);
    // A table that is gone also drops the cached schedule, so the old one is not shown any longer.
    // When the file returns, the empty schedule_ forces a load even if read_ still matches.
    if (!files.Table.exists) {
        error = QStringLiteral("%1: no such file").arg(options_.ClockFile);
        schedule_.reset();
        files_.reset();
        return nullptr;
    }
    if (!schedule_ || files != read_) {
        // The schedule is made over files_, so it goes first.
        schedule_.reset();
        files_.reset();
        // After a failed load schedule_ stays empty, so the next call tries again and reports the
        // error anew.
        if (auto loaded = LoadClockFiles(options_.ClockFile, &error)) {
            files_ = std::make_unique<ClockFiles>(std::move(*loaded));
            schedule_ = std::make_unique<Schedule>(files_->Table, files_->Extras);
            // This identity was taken before the load. A file changed during the load therefore
            // differs at the next call and is read again.
            read_ = files;
        }
    }
    return schedule_.get();
}

WebReply WebSchedule::Next(const QHttpServerRequest &request)
{
    const QUrlQuery query = request.query();
    int count = DefaultNext;
    if (query.hasQueryItem(QStringLiteral("n"))) {
        // n=1000 passes; n=0, n=1001 and n=abc get the 400.
        bool ok = false;
        count = query.queryItemValue(QStringLiteral("n")).toInt(&ok);
        if (!ok || count < 1 || count > MostNext)
            return WebReply::Error(Status::BadRequest, QStringLiteral("n is 1 to %1").arg(MostNext));
    }
    // Without a from the list starts now. FullyDecoded turns the %20 between date and time into a
    // space before parsing.
    ClockTime from = clock_.Now().Time;
    if (query.hasQueryItem(QStringLiteral("from"))
        && !ParseClockTime(query.queryItemValue(QStringLiteral("from"), QUrl::FullyDecoded), from))
        return WebReply::Error(Status::BadRequest, QStringLiteral("from is YYYY-MM-DD HH:MM:SS"));
    QString error;
    const Schedule *schedule = Read(error);
    if (!schedule)
        return WebReply::Error(Status::NotFound, error);
    QJsonArray list;
    for (const Switching &s : NextSwitchings(*schedule, from, count))
        list.append(QJsonObject { { QStringLiteral("time"), FormatClockTime(s.Time) },
            { QStringLiteral("channel"), s.Channel + 1 },
            { QStringLiteral("name"), ChannelLabel(options_.Mqtt.ChannelNames, s.Channel) },
            { QStringLiteral("on"), s.On } });
    return WebReply::Json(QJsonObject {
        { QStringLiteral("from"), FormatClockTime(from) }, { QStringLiteral("switchings"), list } });
}

WebReply WebSchedule::Week(const QHttpServerRequest &request, bool svg)
{
    const QUrlQuery query = request.query();
    const ClockTime now = clock_.Now().Time;
    ClockTime from = now;
    if (query.hasQueryItem(QStringLiteral("from"))
        && !ParseClockTime(query.queryItemValue(QStringLiteral("from"), QUrl::FullyDecoded), from))
        return WebReply::Error(Status::BadRequest, QStringLiteral("from is YYYY-MM-DD"));
    // Asked at 15:30 without a from, the week starts at 00:00:00 today, while now keeps 15:30 for
    // the answer.
    from.Hour = from.Minute = from.Second = 0;
    QString error;
    const Schedule *schedule = Read(error);
    if (!schedule)
        return WebReply::Error(Status::NotFound, error);
    constexpr int Days = 7;
    const auto intervals = OnIntervals(*schedule, from, Days);
    if (svg)
        return { Status::Ok, "image/svg+xml",
            WeekSvg(intervals, from, Days, options_.Mqtt.ChannelNames, now).toUtf8(), false, {}, false };
    QJsonArray list;
    for (const OnInterval &on : intervals)
        list.append(QJsonObject { { QStringLiteral("channel"), on.Channel + 1 },
            { QStringLiteral("start"), FormatClockTime(on.Start) },
            { QStringLiteral("end"), FormatClockTime(on.End) } });
    return WebReply::Json(
        QJsonObject { { QStringLiteral("from"), FormatClockTime(from) }, { QStringLiteral("days"), Days },
            { QStringLiteral("now"), FormatClockTime(now) }, { QStringLiteral("intervals"), list } });
}
