#pragma once

#include "core/port/PortDriver.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

// A relay board behind a library (USB, network, serial line): the few
// operations a board driver needs. Called from one thread at a time.
class Board {
public:
    virtual ~Board() = default;
    // Opens the board and reads its state back where it can. May block for
    // the board's timeout.
    virtual bool Open(std::string &error) = 0;
    // Puts the line levels on the board's outputs.
    virtual bool Write(std::uint8_t lines, std::string &error) = 0;
    virtual bool CanReadBack() const { return false; }
    // The line levels the board reports now.
    virtual bool ReadBack(std::uint8_t &lines, std::string &error)
    {
        lines = 0;
        error = "this board cannot be read back";
        return false;
    }
    virtual void Close() = 0;
    // The lines the board has and drives.
    virtual std::uint8_t LineMask() const = 0;
};

// The port driver for a board: opens it on the caller's thread, then hands
// writes to a thread of its own, so that a board that does not answer never
// holds up the caller. Writes go out in order; when the board is slower than
// the writes, the latest pattern wins. A failed write closes the board,
// reports the loss once, and opens the board again every retry interval
// (more often while a caller waits in Flush: the process may be about to end
// and take the pattern with it); once back, the board gets the current
// pattern at once. A board that can be
// read back is read while idle too: one that shows another state than the
// last written (it restarted, or someone switched it) gets the pattern again.
class BoardPort final : public PortDriver {
public:
    BoardPort(std::string name, std::unique_ptr<Board> board, const PortOptions &options);
    ~BoardPort() override;

    bool Open() override;
    void WriteByte(std::uint16_t address, std::uint8_t value) override;
    std::string OpenError() const override;
    bool Flush(std::chrono::milliseconds timeout) override;
    bool ShownPattern(std::uint8_t &pattern) const override;

private:
    using Clock = std::chrono::steady_clock;
    void Run();
    // Writes the latest pattern; called on the worker with the lock held.
    void WriteLatest(std::unique_lock<std::mutex> &lock);
    void ReadIdle(std::unique_lock<std::mutex> &lock);
    // A board that stopped answering: closed, reported once, tried again.
    void Fail(std::unique_lock<std::mutex> &lock, const std::string &error, Clock::time_point retryAt);
    void Reconnect(std::unique_lock<std::mutex> &lock);
    void Report(std::unique_lock<std::mutex> &lock, PortEvent::Kind kind, const std::string &message);
    void Tell(std::unique_lock<std::mutex> &lock, bool online);
    // When a lost board is opened again.
    Clock::time_point NextRetry() const;

    const std::string name_;
    const std::unique_ptr<Board> board_;
    const PortOptions options_;

    mutable std::mutex m_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::string openError_;
    bool stop_ = false;
    bool connected_ = false;
    bool faulted_ = false;
    bool busy_ = false;
    bool pending_ = false;
    bool hasPattern_ = false;
    std::uint8_t latest_ = 0;
    Clock::time_point retryAt_;
    Clock::time_point lastAttempt_;
    // Callers waiting in Flush.
    int flushing_ = 0;
    Clock::time_point readAt_;
    // The pattern the board showed when last read; empty when never read.
    std::optional<std::uint8_t> shown_;
    // The (written, shown) pair last reported, so that a board that keeps
    // showing the same wrong state is reported once.
    std::optional<std::pair<std::uint8_t, std::uint8_t>> mismatch_;
    std::thread worker_;
};
