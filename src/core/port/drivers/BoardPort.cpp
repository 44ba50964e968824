/*
 * Drives a relay board from one worker thread, so that WriteByte does not wait for the device.
 * Callers leave the latest pattern and wake the worker; Run writes it, reads it back where the
 * board can, polls while idle and reopens a lost board. The mutex guards the shared state and is
 * let go around the worker's device calls and reports, with busy_ marking reads and writes in
 * progress for Flush. Open must succeed before there is a worker, and the destructor joins it
 * before closing the board.
 */
#include "core/port/drivers/BoardPort.h"

#include <algorithm>
#include <cstdio>

namespace {
// How often a lost board is tried while a caller waits for its last pattern.
constexpr std::chrono::milliseconds FlushRetryInterval { 250 };

std::string Hex(std::uint8_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", static_cast<unsigned>(value));
    return text;
}
} // namespace

BoardPort::BoardPort(std::string name, std::unique_ptr<Board> board, const PortOptions &options)
    : name_(std::move(name))
    , board_(std::move(board))
    , options_(options)
{
}

BoardPort::~BoardPort()
{
    {
        std::lock_guard lock(m_);
        stop_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable())
        worker_.join();
    // With the worker joined, no other thread of this class touches connected_ or the board, so no
    // lock is needed.
    if (connected_)
        board_->Close();
}

bool BoardPort::Open()
{
    std::lock_guard lock(m_);
    // A worker exists from the first successful opening on; a board lost later is its to reopen,
    // so the answer stays true even during an outage.
    if (worker_.joinable())
        return true;
    std::string error;
    if (!board_->Open(error)) {
        openError_ = name_ + ": " + error;
        return false;
    }
    openError_.clear();
    connected_ = true;
    // What the relays are before anything is written, for a caller that
    // keeps them as they are.
    std::uint8_t lines = 0;
    // A failed read does not fail the opening; shown_ just stays empty.
    if (board_->CanReadBack() && board_->ReadBack(lines, error))
        shown_ = static_cast<std::uint8_t>(options_.Pattern(lines) & board_->LineMask());
    readAt_ = Clock::now() + options_.readBackInterval;
    // The new thread needs m_ first, so it starts its work only after this call lets the lock go.
    worker_ = std::thread([this] { Run(); });
    return true;
}

std::string BoardPort::OpenError() const
{
    std::lock_guard lock(m_);
    return openError_;
}

// Patterns are not queued: 0x01 followed by 0x03 before the worker wakes puts only 0x03 on the
// board. The address is ignored, and a pattern given before Open waits for the worker to start.
void BoardPort::WriteByte(std::uint16_t, std::uint8_t value)
{
    {
        std::lock_guard lock(m_);
        latest_ = value;
        hasPattern_ = true;
        pending_ = true;
    }
    wake_.notify_one();
}

bool BoardPort::Flush(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_);
    // Without a worker nothing can be written, so waiting would gain nothing.
    if (!worker_.joinable())
        return !pending_;
    // A board that failed may answer again within the time given: the last
    // pattern of a run deserves every chance to get there.
    ++flushing_;
    wake_.notify_all();
    // A failed write sets pending_ again, so this wait lasts through the retries until one
    // succeeds, the time is up or the port is being destroyed.
    done_.wait_for(lock, timeout, [this] { return (!pending_ && !busy_) || stop_; });
    --flushing_;
    return !pending_ && !busy_;
}

// With a flush waiting and a 2000 ms interval, a board last tried at 0 ms is due at 250 ms; a
// shorter configured interval or an earlier retryAt_ still wins. Needs m_ held.
BoardPort::Clock::time_point BoardPort::NextRetry() const
{
    if (flushing_ == 0)
        return retryAt_;
    return std::min(retryAt_, lastAttempt_ + std::min(FlushRetryInterval, options_.retryInterval));
}

bool BoardPort::ShownPattern(std::uint8_t &pattern) const
{
    std::lock_guard lock(m_);
    if (!shown_)
        return false;
    pattern = *shown_;
    return true;
}

void BoardPort::Run()
{
    // An interval of zero or less turns idle reading off; the worker then sleeps until a write or
    // the stop.
    const bool watch = board_->CanReadBack() && options_.readBackInterval.count() > 0;
    std::unique_lock lock(m_);
    for (;;) {
        if (connected_ && watch) {
            // False means that readAt_ passed with neither a write nor a stop, so the board is
            // idle and due for a read.
            if (!wake_.wait_until(lock, readAt_, [this] { return stop_ || pending_; })) {
                ReadIdle(lock);
                continue;
            }
        } else if (connected_)
            wake_.wait(lock, [this] { return stop_ || pending_; });
        else {
            // A flush that begins brings the next attempt forward.
            const Clock::time_point retryAt = NextRetry();
            // The comparison with the captured time ends the wait when a flush moves the deadline;
            // a new write alone does not shorten it.
            wake_.wait_until(lock, retryAt, [this, retryAt] { return stop_ || NextRetry() < retryAt; });
        }
        // A last pattern still goes out to a board that is there; a lost
        // board is not waited for.
        if (stop_ && !(connected_ && pending_))
            break;
        if (connected_)
            WriteLatest(lock);
        else if (Clock::now() >= NextRetry())
            Reconnect(lock);
    }
    done_.notify_all();
}

void BoardPort::Reconnect(std::unique_lock<std::mutex> &lock)
{
    // WriteByte and Flush can take the lock while the board is being opened.
    lock.unlock();
    std::string error;
    const bool ok = board_->Open(error);
    lock.lock();
    if (!ok) {
        lastAttempt_ = Clock::now();
        retryAt_ = lastAttempt_ + options_.retryInterval;
        return;
    }
    connected_ = true;
    // The relays must end where the program thinks they are.
    pending_ = hasPattern_;
    // With a pattern to restore, faulted_ stays set, and WriteLatest reports the return once the
    // outputs are written.
    if (!pending_ && faulted_) {
        faulted_ = false;
        Report(lock, PortEvent::Kind::Restored, "Relay board " + name_ + " is back");
        Tell(lock, true);
    }
}

void BoardPort::WriteLatest(std::unique_lock<std::mutex> &lock)
{
    const std::uint8_t pattern = latest_;
    // Cleared before the lock is let go, so a WriteByte during the transfer sets it again and its
    // pattern goes out next.
    pending_ = false;
    busy_ = true;
    lock.unlock();

    const std::uint8_t lines = options_.Lines(pattern);
    std::string error;
    bool ok = board_->Write(lines, error);
    std::optional<std::uint8_t> shown;
    if (ok && board_->CanReadBack()) {
        std::uint8_t read = 0;
        // A failed read-back counts as a failed write: the board is closed and the pattern stays
        // owed.
        ok = board_->ReadBack(read, error);
        if (ok)
            shown = read;
    }
    if (!ok)
        board_->Close();

    lock.lock();
    readAt_ = Clock::now() + options_.readBackInterval;
    if (!ok) {
        busy_ = false;
        pending_ = true;
        Fail(lock, error, Clock::now() + options_.retryInterval);
        return;
    }
    if (shown)
        shown_ = static_cast<std::uint8_t>(options_.Pattern(*shown) & board_->LineMask());
    if (faulted_) {
        faulted_ = false;
        Report(lock, PortEvent::Kind::Restored,
            "Relay board " + name_ + " is back; outputs set to " + Hex(pattern));
    }
    const std::uint8_t mask = board_->LineMask() & options_.ChannelMask();
    // Levels are compared on the channels that both the board and the options have. With all 8,
    // active low, pattern 0x03 goes out as 0xfc; reading 0xfe differs in bit 0x02 and is reported
    // as 0x01 shown after 0x03.
    if (shown && ((*shown ^ lines) & mask) != 0) {
        const std::uint8_t shownPattern = options_.Pattern(*shown) & mask;
        const std::pair<std::uint8_t, std::uint8_t> occurrence { static_cast<std::uint8_t>(pattern & mask),
            shownPattern };
        // The same pair of wanted and shown patterns is reported once, until a matching check
        // resets it.
        if (mismatch_ != occurrence) {
            mismatch_ = occurrence;
            Report(lock, PortEvent::Kind::Mismatch,
                "Relay board " + name_ + " shows " + Hex(shownPattern) + " after " + Hex(occurrence.first)
                    + " was written");
        }
    } else {
        mismatch_.reset();
    }
    // Only now is the write done: a flush that ended while a report above had
    // the lock let go could end the process before the report is told.
    busy_ = false;
    done_.notify_all();
    Tell(lock, true);
}

void BoardPort::Fail(std::unique_lock<std::mutex> &lock, const std::string &error, Clock::time_point retryAt)
{
    connected_ = false;
    retryAt_ = retryAt;
    lastAttempt_ = Clock::now();
    // One outage gives one Lost report: faulted_ stays set through failed retries until the board
    // is back.
    const bool first = !faulted_;
    faulted_ = true;
    done_.notify_all();
    if (first) {
        Tell(lock, false);
        // Whole seconds are cut off: 2000 ms reads "2 s", while 500 ms gives 0 and is shown as
        // "500 ms".
        const long long seconds
            = std::chrono::duration_cast<std::chrono::seconds>(options_.retryInterval).count();
        Report(lock, PortEvent::Kind::Lost,
            "Relay board " + name_ + " failed: " + error + "; trying again every "
                + (seconds > 0 ? std::to_string(seconds) + " s"
                               : std::to_string(options_.retryInterval.count()) + " ms"));
    }
}

void BoardPort::ReadIdle(std::unique_lock<std::mutex> &lock)
{
    busy_ = true;
    lock.unlock();
    std::uint8_t lines = 0;
    std::string error;
    const bool ok = board_->ReadBack(lines, error);
    if (!ok)
        board_->Close();
    lock.lock();
    busy_ = false;
    readAt_ = Clock::now() + options_.readBackInterval;
    if (!ok) {
        // A board that restarted is often there again already: the first
        // attempt is at once, so that it gets its pattern back quickly.
        pending_ = hasPattern_;
        Fail(lock, error, Clock::now());
        return;
    }
    const std::uint8_t mask = board_->LineMask() & options_.ChannelMask();
    const auto before = shown_;
    shown_ = static_cast<std::uint8_t>(options_.Pattern(lines) & board_->LineMask());
    // Only a changed reading is told, so steady polling stays quiet.
    if (before != shown_)
        Tell(lock, true);
    // Before the first WriteByte there is nothing to compare with, and the relays are left as
    // found.
    if (!hasPattern_ || ((lines ^ options_.Lines(latest_)) & mask) == 0) {
        mismatch_.reset();
        return;
    }
    const std::uint8_t shownPattern = options_.Pattern(lines) & mask;
    const std::pair<std::uint8_t, std::uint8_t> occurrence { static_cast<std::uint8_t>(latest_ & mask),
        shownPattern };
    if (mismatch_ != occurrence) {
        mismatch_ = occurrence;
        Report(lock, PortEvent::Kind::Mismatch,
            "Relay board " + name_ + " shows " + Hex(shownPattern) + " instead of " + Hex(occurrence.first)
                + "; writing it again");
    }
    // The next turn of Run writes latest_ again, even when this mismatch was reported before.
    pending_ = true;
}

void BoardPort::Tell(std::unique_lock<std::mutex> &lock, bool online)
{
    // Copied under the lock and sent without it, so a listener can call back into this port
    // without blocking on m_.
    const PortState state { name_, online, online ? shown_ : std::nullopt };
    lock.unlock();
    ReportPortState(state);
    lock.lock();
}

// The lock is held again on return, but a WriteByte may have changed latest_ and pending_ in
// between, so callers must not rely on earlier readings of them.
void BoardPort::Report(std::unique_lock<std::mutex> &lock, PortEvent::Kind kind, const std::string &message)
{
    lock.unlock();
    ReportPortEvent(PortEvent { kind, name_, message });
    lock.lock();
}
