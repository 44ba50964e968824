#pragma once

#include "core/port/SmallPort.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// A driver string taken apart.
struct DriverChoice {
    std::string kind; // the row of DriverKinds()
    std::string text; // the whole string, for messages
    std::string target; // PATH, SERIAL, HOST or DEVICE; may be empty
    int number = 0; // PORT or BAUD
    int unit = 1; // Modbus unit
};

// One kind of driver: its syntax and what it can do.
struct DriverKind {
    const char *name;
    const char *syntax;
    // Fills choice from what follows "name:" (hasArgument false for a bare name);
    // an empty result means success, else the reason the string is wrong.
    std::string (*parse)(const std::string &argument, bool hasArgument, DriverChoice &choice);
    std::unique_ptr<PortDriver> (*make)(const DriverChoice &choice, const PortOptions &options);
    // Adds the boards of this kind that can be seen; null for kinds that
    // cannot be searched for.
    void (*list)(std::vector<BoardInfo> &boards);
};

const std::vector<DriverKind> &DriverKinds();

// Takes a driver string apart; on failure error holds one line that names
// the string and what is wrong with it.
std::optional<DriverChoice> ParseDriverString(const std::string &text, std::string &error);
