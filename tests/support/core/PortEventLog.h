/*
 * Registers a handler that keeps each port event in a list under a mutex, from which tests read
 * counts and the last message.
 */
#pragma once

#include "core/port/SmallPort.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

// Collects what the port component reports, from whichever thread it reports on.
class EventLog {
public:
    EventLog()
    {
        SetPortEventHandler([this](const PortEvent &event) {
            std::lock_guard lock(m_);
            events_.push_back(event);
        });
    }
    // The handler captured this, so it is replaced by an empty one before the members go.
    ~EventLog() { SetPortEventHandler({}); }
    int Count(PortEvent::Kind kind) const
    {
        std::lock_guard lock(m_);
        return static_cast<int>(std::count_if(
            events_.begin(), events_.end(), [kind](const PortEvent &e) { return e.kind == kind; }));
    }
    std::string Last() const
    {
        std::lock_guard lock(m_);
        return events_.empty() ? std::string() : events_.back().message;
    }

private:
    mutable std::mutex m_;
    std::vector<PortEvent> events_;
};
