#pragma once

#include <QHttpServerResponder>
#include <QJsonObject>
#include <QString>

class QHttpServerRequest;
class WebPrograms;

// GET, PUT and DELETE /api/programs/NAME: a program of the programs folder
// as {"steps": [{"pattern", "ms"}]}, written as the window writes it.
constexpr QLatin1String ProgramFilePrefix("/api/programs/");
constexpr int MostProgramFileSteps = 100'000;
// A step written out long, with room for indenting: {"pattern": 255, "ms":
// 235929599999} is 37 bytes.
constexpr qsizetype MostProgramStepBytes = 64;
constexpr qsizetype MostProgramFileBytes = MostProgramFileSteps * MostProgramStepBytes + 1024;

struct ProgramFileAnswer {
    QHttpServerResponder::StatusCode Code = QHttpServerResponder::StatusCode::Ok;
    // The steps, {"file", "steps"} for a change made, or {"error"}.
    QJsonObject Json;
    // What was changed, for the service log; empty for a read or a refusal.
    QString Changed;
};

// Whether request may carry a body as large as a whole program.
bool IsProgramFileSave(const QHttpServerRequest &request);

// The file the request's path names in folder; a program that plays is
// neither replaced nor deleted.
ProgramFileAnswer AnswerProgramFile(
    const QString &folder, const WebPrograms &programs, const QHttpServerRequest &request);
