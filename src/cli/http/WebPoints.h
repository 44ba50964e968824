#pragma once

#include <QByteArray>
#include <QHttpServerResponder>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

// The words of a change sent as {"args": [...]}, as the verbs take them on
// the command line: nothing unless the body is that object with 1 to
// MostBodyArguments strings of at most LongestBodyArgument characters.
constexpr int MostBodyArguments = 16;
constexpr int LongestBodyArgument = 64;
std::optional<QStringList> BodyArguments(const QByteArray &body);

// GET and POST /api/points: the switch points of the clock's file, and a
// change in the words of `zrl8 points` through the same parser.
struct PointsAnswer {
    QHttpServerResponder::StatusCode Code = QHttpServerResponder::StatusCode::Ok;
    // {"points": [{"channel", "index", "on", "off"}], "count"}, or {"error"}.
    QJsonObject Json;
    // The words of a change made, for the log; empty for a read.
    QString Changed;
};
// change is the body of a POST, nullptr for a read.
PointsAnswer AnswerPoints(const QString &fileName, const QByteArray *change);
