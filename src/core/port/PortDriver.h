#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// What a port driver is and needs; a driver's unit includes this, never the
// port component, so that the driver table can sit between the two.

// How the relays hang on the board's lines. Applied by the driver at the last
// moment, so that everything above it keeps bit 0 = channel 1, 1 = on.
struct PortOptions {
    // Relays that pull in on a low line: the byte is inverted.
    bool activeLow = false;
    // Boards with fewer relays: channels above this count stay off.
    int channels = 8;
    // How often a board that stopped answering is opened again.
    std::chrono::milliseconds retryInterval { 2000 };
    // How often a board that can be read back is read while nothing is
    // written, so that one that restarted (and lost its relays) is noticed.
    std::chrono::milliseconds readBackInterval { 2000 };

    std::uint8_t ChannelMask() const;
    // The line levels that put a pattern on the board.
    std::uint8_t Lines(std::uint8_t pattern) const;
    // The pattern that line levels show (the inverse of Lines on the channel bits).
    std::uint8_t Pattern(std::uint8_t lines) const;
};

// What a board driver has to tell about a board it lost, got back, or that
// shows another state than the one written. Reported from the driver's thread.
struct PortEvent {
    enum class Kind { Lost, Restored, Mismatch };
    Kind kind = Kind::Lost;
    std::string board; // the driver string, e.g. "modbus-tcp:10.0.0.7"
    std::string message; // one line, ready for a message box or a log
};
using PortEventHandler = std::function<void(const PortEvent &)>;

// One handler for the whole program (the desktop shows the events, the verbs
// log them); an empty handler drops them. The handler runs on a driver thread
// and must not install another handler.
void SetPortEventHandler(PortEventHandler handler);
void ReportPortEvent(const PortEvent &event);

// What a board holds, for a service that tells others: whether it answers,
// and the pattern it showed when last read back (empty for a board that
// cannot be read). Reported from the driver's thread after each write, and
// when the board is lost, comes back or shows another state while idle.
struct PortState {
    std::string board;
    bool online = true;
    std::optional<std::uint8_t> shown;
};
using PortStateListener = std::function<void(const PortState &)>;
// One listener beside the event handler; an empty one drops the reports.
void SetPortStateListener(PortStateListener listener);
void ReportPortState(const PortState &state);

// How bytes reach an I/O port. Kept to the few operations the program needs,
// so that tests and new platforms can supply their own.
class PortDriver {
public:
    virtual ~PortDriver() = default;
    // Opens the access path; true when writes can be carried out.
    virtual bool Open() = 0;
    // Writes one byte; failures stay inside the driver (board drivers report
    // them through ReportPortEvent).
    virtual void WriteByte(std::uint16_t address, std::uint8_t value) = 0;
    // Why Open failed, one line; empty when there is nothing to add.
    virtual std::string OpenError() const { return {}; }
    // Waits until every write handed over has reached the board, the board
    // failed, or the time is up; true when everything was written.
    virtual bool Flush(std::chrono::milliseconds) { return true; }
    // The pattern the board last showed when read back (at the opening,
    // after a write, while idle); false for outputs that cannot be read.
    virtual bool ShownPattern(std::uint8_t &) const { return false; }
};

// A board this computer can see, for `zrl8 boards`.
struct BoardInfo {
    std::string kind; // driver kind, e.g. "hidrelay"
    std::string serial; // what goes after the colon of the driver string
    int channels = 8;
};
