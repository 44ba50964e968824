/*
 * Converts between channel patterns and line levels, and passes driver reports to one installed
 * handler and one listener, each called under its own mutex.
 */
#include "core/port/PortDriver.h"

#include <algorithm>
#include <mutex>

namespace {
std::mutex handlerMutex;
PortEventHandler handler;
std::mutex listenerMutex;
PortStateListener listener;
} // namespace

std::uint8_t PortOptions::ChannelMask() const
{
    // The clamp bounds the shift: 4 channels give 0x0f, 8 give 0xff.
    const int count = std::clamp(channels, 0, 8);
    return static_cast<std::uint8_t>((1u << count) - 1);
}

std::uint8_t PortOptions::Lines(std::uint8_t pattern) const
{
    // Masking comes before inverting, so absent channels get their off level: 0x05 with 4
    // channels, active low, becomes 0xfa.
    const auto kept = static_cast<std::uint8_t>(pattern & ChannelMask());
    return activeLow ? static_cast<std::uint8_t>(~kept) : kept;
}

std::uint8_t PortOptions::Pattern(std::uint8_t lines) const
{
    const auto levels = activeLow ? static_cast<std::uint8_t>(~lines) : lines;
    return static_cast<std::uint8_t>(levels & ChannelMask());
}

void SetPortEventHandler(PortEventHandler newHandler)
{
    std::lock_guard lock(handlerMutex);
    handler = std::move(newHandler);
}

void ReportPortEvent(const PortEvent &event)
{
    // Held through the call, so replacing a handler waits until a running one has returned.
    std::lock_guard lock(handlerMutex);
    if (handler)
        handler(event);
}

void SetPortStateListener(PortStateListener newListener)
{
    std::lock_guard lock(listenerMutex);
    listener = std::move(newListener);
}

void ReportPortState(const PortState &state)
{
    std::lock_guard lock(listenerMutex);
    if (listener)
        listener(state);
}
