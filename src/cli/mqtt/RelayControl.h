#pragma once

#include <QObject>
#include <cstdint>

// What the MQTT bridge needs of the relays, and no more: the pattern the board
// shows, a way to set it, and word whenever it changed, whoever changed it
// (a remote command, the switch clock, a reload). Lives on the main thread.
class TRelayControl : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual std::uint8_t Pattern() const = 0;
    // A remote command. The implementation decides what it means while a
    // switch clock runs, and emits PatternChanged when the outputs changed.
    virtual void SetPattern(std::uint8_t pattern) = 0;
    // Whether the board answers; an output that cannot tell always does.
    virtual bool BoardOnline() const { return true; }
    // The channels a playing program has.
    virtual std::uint8_t ProgramChannels() const { return 0; }
    // A remote command for one channel for a number of seconds, after which
    // the channel is the schedule's again; and the end of any hold of it at
    // once. Relays without holds ignore both.
    virtual void RemoteHold(int /*channelIndex*/, bool /*on*/, int /*seconds*/) { }
    virtual void RemoteRelease(int /*channelIndex*/) { }

signals:
    void PatternChanged(std::uint8_t pattern);
    // What a board that can be read back showed after a write.
    void BoardShows(std::uint8_t pattern);
    void BoardOnlineChanged(bool online);
    void ProgramChannelsChanged(std::uint8_t channels);
};
