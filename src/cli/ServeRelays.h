#pragma once

#include "cli/VerbLog.h"
#include "cli/mqtt/RelayControl.h"
#include "swclock/core/LocalClock.h"
#include "swclock/core/RelayOwner.h"
#include "swclock/core/SwPlayerThread.h"

#include <QTimer>
#include <cstdint>
#include <optional>

// The relays as the service drives them. Every source (the switch clock, a
// program run, the commands of MQTT and the page) is an event for one
// RelayOwner, which decides what each channel shows; each change goes to the
// port at once, in one write.
class TServeRelays : public TRelayControl {
    Q_OBJECT

public:
    explicit TServeRelays(QObject *parent = nullptr);

    std::uint8_t Pattern() const override { return output_; }
    void SetPattern(std::uint8_t pattern) override;
    // A command from source ("mqtt", "web"), under the same rule as SetPattern.
    void Command(std::uint8_t pattern, const char *source);
    const RelayOwner &Owner() const { return owner_; }
    std::uint8_t ProgramChannels() const override { return owner_.Program(); }

    // A channel on or off for seconds, then the schedule's again; the end of
    // the holds of channels at once; a pause of the clock until a local time
    // (see RelayOwner). The ends are those of SetClock's clock.
    void HoldFor(int channel, bool on, int seconds, const char *source);
    void Release(std::uint8_t channels, const char *source);
    void PauseClock(const ClockTime &until, bool off, const char *source);
    void ResumeClock(const char *source);
    void SetClock(const TLocalClock &clock) { clock_ = &clock; }
    // The local time a channel's hold or the pause ends, if it has an end.
    std::optional<ClockTime> HeldUntil(int channel) const;
    std::optional<ClockTime> PausedUntil() const;
    void RemoteHold(int channelIndex, bool on, int seconds) override;
    void RemoteRelease(int channelIndex) override;

    // A program run from the page (see WebPrograms).
    void ProgramStarted(std::uint8_t channels);
    void ProgramStep(std::uint8_t pattern);
    void ProgramPaused(bool paused);
    void ProgramEnded();

    // The first output of a run without the clock: what the board shows is
    // kept (and written again, so that a board that restarts gets it back);
    // an output that cannot be read back is switched off, and the log says
    // why.
    void Keep(std::optional<std::uint8_t> shown);
    // What the switch clock's runner hands on instead of writing it.
    void ClockOutput(const TClockOutput &clock);
    bool BoardOnline() const override { return boardOnline_; }
    // What the board driver reported (see PortState).
    void BoardState(bool online, std::optional<std::uint8_t> shown);

signals:
    // One line per port write: the pattern and which channels went on and off.
    void Logged(const QString &line, LogPriority priority = LogPriority::Info);
    // Each port write, with what asked for it ("start", "clock", "mqtt", "web", "program", or
    // "hold" for the end of a timed hold without the clock).
    void Switched(std::uint8_t before, std::uint8_t after, const QString &source);
    // The clock was paused or resumed, or its pause ended.
    void PauseChanged();
    // A hold with an end or a pause began or ended, whether or not a relay switched.
    void HoldsChanged();

private:
    void Output(std::uint8_t pattern, const char *source, bool always);
    void ProgramChannelsMayHaveChanged();
    // One timer for the earliest end of a hold or of the pause.
    void ArmDeadline();
    void DeadlineDue();

    RelayOwner owner_;
    bool boardOnline_ = true;
    std::uint8_t output_ = 0;
    std::uint8_t programChannels_ = 0;
    const TLocalClock *clock_ = &SystemLocalClock();
    QTimer deadline_;
};
