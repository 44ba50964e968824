#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The port this process was told to use on its command line (--port,
// --driver, --active-low). What is set outranks the environment and the
// settings file for the rest of the process: ReadConfig yields the port,
// CurrentPortSelection the driver and the inverted lines.
struct PortChoice {
    std::optional<std::int32_t> lptPort; // 0 = LPT1, 1 = LPT2
    std::optional<std::string> driver;
    std::optional<bool> activeLow;
};

// Replaces the whole choice; a default PortChoice leaves everything to the
// environment and the settings file again.
void SetProcessPortChoice(const PortChoice &choice);
PortChoice ProcessPortChoice();
