#include "cli/http/WebPrograms.h"

#include "cli/LoadFiles.h"
#include "progflow/core/AblFormat.h"
#include "progflow/core/PlayerThread.h"

#include <QDir>
#include <QFile>
#include <QTimer>
#include <chrono>

WebPrograms::WebPrograms(QString folder, QObject *parent)
    : QObject(parent)
    , folder_(std::move(folder))
{
}

WebPrograms::~WebPrograms()
{
    Stop();
}

QStringList WebPrograms::Files() const
{
    // Only what can be played: a program's mark, a step and no more than a
    // program may have, and no link out of the folder, which would show a
    // client that a file of that name exists elsewhere.
    constexpr qint64 Smallest = AblMarkSize + AblRecordSize;
    const QDir dir(folder_);
    const QString inside = dir.canonicalPath() + u'/';
    QStringList files;
    for (const QFileInfo &info : dir.entryInfoList({ QStringLiteral("*.abl"), QStringLiteral("*.ABL") },
             QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase)) {
        if (info.size() < Smallest || info.size() > static_cast<qint64>(AblMaxFileSize))
            continue;
        if (info.isSymLink() && !info.canonicalFilePath().startsWith(inside))
            continue;
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly) || file.read(AblMarkSize) != QByteArrayView(AblMark, AblMarkSize))
            continue;
        files << info.fileName();
    }
    return files;
}

bool WebPrograms::Play(const QString &file, bool repeat, QString &error)
{
    // Only a file of the listing: a name is never a path.
    if (!Files().contains(file)) {
        error = QStringLiteral("no program %1").arg(file);
        return false;
    }
    const QString path = QDir(folder_).filePath(file);
    QString reason;
    auto steps = LoadProgramFile(path, &reason);
    if (!steps) {
        // The reason begins with the path, which names the folder.
        error = file + reason.mid(path.size());
        return false;
    }
    Stop();
    std::uint8_t channels = 0;
    for (const ProgramStep &step : *steps)
        channels |= step.Pattern;
    program_ = StepVector(std::move(*steps), repeat);
    file_ = file;
    step_ = 0;
    paused_ = false;
    playing_ = true;
    RunObserver *observer = this;
    runner_ = std::make_unique<TPlayerThread>(program_, observer);
    TPlayerThread *runner = runner_.get();
    runner->SetOutput([this](std::uint8_t pattern) { emit StepOutput(pattern); });
    runner->OnTerminate = [this, runner] {
        // A run that ended by itself; freed once its thread has returned.
        QTimer::singleShot(0, this, [this, runner] {
            if (runner_.get() == runner) {
                runner_->WaitFor();
                runner_.reset();
            }
        });
    };
    emit Started(channels);
    runner->Resume();
    emit Changed();
    return true;
}

bool WebPrograms::TogglePause()
{
    if (!runner_ || !playing_)
        return false;
    paused_ = !paused_;
    if (paused_)
        runner_->Suspend();
    else
        runner_->Resume();
    emit Paused(paused_);
    emit Changed();
    return true;
}

void WebPrograms::Stop()
{
    if (!runner_)
        return;
    std::unique_ptr<TPlayerThread> runner = std::move(runner_);
    runner->OnTerminate = nullptr;
    if (paused_)
        runner->Resume();
    runner->Terminate();
    runner->WaitFor();
    // The runner told of its end while it was waited for, unless it never ran.
    if (playing_)
        Finished();
}

QJsonObject WebPrograms::Run() const
{
    QJsonObject run { { QStringLiteral("file"), file_ },
        { QStringLiteral("state"),
            playing_ ? (paused_ ? QStringLiteral("paused") : QStringLiteral("playing"))
                     : QStringLiteral("stopped") },
        { QStringLiteral("step"), step_ }, { QStringLiteral("steps"), program_.StepCount() },
        { QStringLiteral("repeat"), program_.Repeat } };
    // Known from the first step on.
    if (runner_ && playing_ && step_ > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            runner_->NextDeadline() - std::chrono::steady_clock::now());
        run.insert(QStringLiteral("left_ms"), static_cast<qint64>(std::max<std::int64_t>(0, left.count())));
    }
    return run;
}

// The pattern went to the relays through the runner's output.
void WebPrograms::PatternOutput(std::int32_t step, std::uint8_t)
{
    step_ = step;
    emit Changed();
}

void WebPrograms::RunEnded()
{
    Finished();
}

void WebPrograms::Finished()
{
    playing_ = false;
    paused_ = false;
    emit Ended();
    emit Changed();
}
