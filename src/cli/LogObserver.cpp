/*
 * Turns each pattern written into one stderr line by comparing it with the previous one, kept in
 * last_. All three notifications go through Log, so a write from outside the runner keeps that
 * comparison right too.
 */
#include "cli/LogObserver.h"

#include "cli/SwitchingLine.h"
#include "cli/VerbLog.h"

void LogObserver::PatternOutput(std::int32_t step, std::uint8_t pattern)
{
    Log(step > 0 ? QStringLiteral("step %1").arg(step) : QString(), pattern);
}

void LogObserver::RunEnded()
{
    Log(QStringLiteral("end"), 0);
}

void LogObserver::Written(std::uint8_t pattern)
{
    Log(QString(), pattern);
}

void LogObserver::Log(const QString &what, std::uint8_t pattern)
{
    // Before the first write every channel is named.
    const std::uint8_t before = last_.value_or(static_cast<std::uint8_t>(~pattern));
    PrintError(SwitchingLine(LogTime(), what, before, pattern));
    last_ = pattern;
}
