#pragma once

#include "core/RunObserver.h"
#include "progflow/core/StepSource.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class TPlayerThread;

// The .abl programs of one folder, played one at a time by the same runner as
// `zrl8 play`, from the web page. The runner writes nothing itself: its
// start, steps, pauses and end are told to the service's relays, which decide
// what reaches the port.
class WebPrograms : public QObject, private RunObserver {
    Q_OBJECT

public:
    explicit WebPrograms(QString folder, QObject *parent = nullptr);
    ~WebPrograms() override;

    QStringList Files() const;
    // Plays file (a name from Files) once or over and over, ending a run
    // that plays already; false with the reason.
    bool Play(const QString &file, bool repeat, QString &error);
    // Pauses a playing run, continues a paused one; false when none runs.
    bool TogglePause();
    // Ends the run; the relays decide what its channels show then.
    void Stop();

    // file, state (playing, paused, stopped), step, steps, repeat, left_ms.
    QJsonObject Run() const;

signals:
    // A run begins that has channels (those one of its steps switches on).
    void Started(std::uint8_t channels);
    void StepOutput(std::uint8_t pattern);
    void Paused(bool paused);
    // The run ended by itself or was stopped; told once per run.
    void Ended();
    void Changed();

private:
    void PatternOutput(std::int32_t step, std::uint8_t pattern) override;
    void RunEnded() override;
    void Finished();

    QString folder_;
    QString file_;
    StepVector program_;
    std::unique_ptr<TPlayerThread> runner_;
    int step_ = 0;
    bool paused_ = false;
    bool playing_ = false;
};
