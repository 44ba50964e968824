#pragma once

#include "cli/ClockFiles.h"
#include "cli/ClockService.h"
#include "cli/http/WebReply.h"
#include "swclock/core/LocalClock.h"
#include "swclock/core/Schedule.h"

#include <QString>
#include <memory>

class QHttpServerRequest;
struct TServeOptions;

// What the switch clock will do, as the API shows it: the coming switchings
// and a week of on-times, as JSON and as a picture, from a schedule that is
// read again only when one of the clock's files is another.
class WebSchedule {
public:
    WebSchedule(const TServeOptions &options, const TLocalClock &clock);
    ~WebSchedule();

    // ?n=COUNT&from=YYYY-MM-DD HH:MM:SS
    WebReply Next(const QHttpServerRequest &request);
    // ?from=YYYY-MM-DD; svg: the picture rather than the JSON.
    WebReply Week(const QHttpServerRequest &request, bool svg);

private:
    const ::Schedule *Read(QString &error);

    const TServeOptions &options_;
    const TLocalClock &clock_;
    // The clock's files as last read, and the schedule over them.
    std::unique_ptr<ClockFiles> files_;
    std::unique_ptr<::Schedule> schedule_;
    // What they were read from.
    ClockIdentity read_;
};
