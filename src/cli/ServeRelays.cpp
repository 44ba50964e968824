/*
 * Events from the clock, programs and commands become port writes here. Each handler passes its
 * event to owner_ and gives the pattern it returns to Output, which compares it with output_,
 * writes, logs and signals. Keep writes by itself and emits no Switched. Handlers that can alter
 * the program's channels then compare them with the set last announced.
 */
#include "cli/ServeRelays.h"

#include "cli/SwitchingLine.h"
#include "cli/VerbLog.h"
#include "output/core/PrinterPort.h"

TServeRelays::TServeRelays(QObject *parent)
    : TRelayControl(parent)
{
    deadline_.setSingleShot(true);
    // Qt's default coarse timer may be off by 5 percent, which is 3 seconds in a wait of 60.
    deadline_.setTimerType(Qt::PreciseTimer);
    connect(&deadline_, &QTimer::timeout, this, &TServeRelays::DeadlineDue);
}

void TServeRelays::SetPattern(std::uint8_t pattern)
{
    Command(pattern, "mqtt");
}

void TServeRelays::Command(std::uint8_t pattern, const char *source)
{
    Output(owner_.Command(pattern), source, false);
    // A command takes its channels from a playing program.
    ProgramChannelsMayHaveChanged();
}

void TServeRelays::ProgramStarted(std::uint8_t channels)
{
    Output(owner_.ProgramStarted(channels), "program", false);
    ProgramChannelsMayHaveChanged();
}

void TServeRelays::ProgramStep(std::uint8_t pattern)
{
    Output(owner_.ProgramStep(pattern), "program", false);
}

void TServeRelays::ProgramPaused(bool paused)
{
    Output(owner_.ProgramPaused(paused), "program", false);
}

void TServeRelays::ProgramEnded()
{
    // The channels go back to the schedule of now (or to what was set) in
    // the same write that ends the run.
    Output(owner_.ProgramEnded(), "program", false);
    ProgramChannelsMayHaveChanged();
}

void TServeRelays::ProgramChannelsMayHaveChanged()
{
    if (owner_.Program() == programChannels_)
        return;
    // Stored before the signal, so that a slot leading back here finds nothing new to announce.
    programChannels_ = owner_.Program();
    emit ProgramChannelsChanged(programChannels_);
}

void TServeRelays::Keep(std::optional<std::uint8_t> shown)
{
    const std::uint8_t pattern = owner_.Kept(shown.value_or(0));
    // Written without comparing: output_ starts at 0 whatever the board shows, so an equal pattern
    // does not prove that the relays agree.
    output_ = pattern;
    WriteOutputs(pattern);
    const QString how = shown ? QStringLiteral("kept as the board shows it")
                              : QStringLiteral("all off: this output cannot be read back");
    emit Logged(
        QStringLiteral("%1 start 0x%2 %3").arg(LogTime()).arg(pattern, 2, 16, QLatin1Char('0')).arg(how));
    emit PatternChanged(pattern);
}

void TServeRelays::BoardState(bool online, std::optional<std::uint8_t> shown)
{
    // boardOnline_ starts true, so a first report of a board that is online emits no
    // BoardOnlineChanged.
    if (online != boardOnline_) {
        boardOnline_ = online;
        emit BoardOnlineChanged(online);
    }
    if (shown)
        emit BoardShows(*shown);
}

void TServeRelays::ClockOutput(const TClockOutput &clock)
{
    // The source is picked before owner_ hears of the start, while ClockRunning still tells a
    // first start from a reload. The pattern is written even if it is unchanged.
    if (clock.First) {
        // A start or a reload: every hold ends, the clock decides.
        const char *source = owner_.ClockRunning() ? "clock" : "start";
        Output(owner_.ClockStarted(clock.Pattern), source, true);
        return;
    }
    Output(owner_.ClockSwitched(clock.Pattern, clock.Scheduled), "clock", false);
}

void TServeRelays::Output(std::uint8_t pattern, const char *source, bool always)
{
    // With output_ at 0x05, another 0x05 is neither written nor logged unless always is set, while
    // 0x07 is written and signalled as 0x05 to 0x07.
    if (pattern == output_ && !always)
        return;
    const std::uint8_t before = output_;
    output_ = pattern;
    WriteOutputs(pattern);
    emit Logged(SwitchingLine(LogTime(), QLatin1String(source), before, pattern));
    emit Switched(before, pattern, QLatin1String(source));
    emit PatternChanged(pattern);
}
