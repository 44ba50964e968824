#pragma once

#include "cli/http/WebReply.h"

#include <QByteArray>
#include <functional>

struct TServeOptions;

// The clock's files changed over the API: its switch points and its extras,
// each change in the words of its verb and through the verb's parser, and
// each one told to the log.
class WebClockFiles {
public:
    using Log = std::function<void(const QString &line)>;

    WebClockFiles(const TServeOptions &options, Log log);

    WebReply Points() { return PointsOf(nullptr); }
    WebReply ChangePoints(const QByteArray &body) { return PointsOf(&body); }
    WebReply Extras() { return ExtrasOf(nullptr); }
    WebReply ChangeExtras(const QByteArray &body) { return ExtrasOf(&body); }

private:
    // change is the body of a POST, nullptr for a read.
    WebReply PointsOf(const QByteArray *change);
    WebReply ExtrasOf(const QByteArray *change);

    const TServeOptions &options_;
    Log log_;
};
