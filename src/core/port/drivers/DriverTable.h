#pragma once

#include "core/port/PortDriver.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The one place that knows the kinds of driver: a new driver is its own file
// and one row of DriverKinds().

// A driver string taken apart.
struct DriverChoice {
    std::string kind; // the row of DriverKinds()
    std::string text; // the whole string, for messages
    std::string target; // PATH, SERIAL, HOST or DEVICE; may be empty
    int number = 0; // PORT or BAUD
    int unit = 1; // Modbus unit
};

// What a driver reaches, which decides which output lock it takes and how
// messages name the output.
enum class OutputKind {
    // The parallel port at the address written to: the drivers of one port
    // share one lock, named after the address.
    Parallel,
    // A file: one lock per file, whatever the address.
    Trace,
    // A relay board: one output whatever the address, named by the driver string.
    Board,
};

// One kind of driver: its syntax and what it can do.
struct DriverKind {
    const char *name;
    // What follows the name in the syntax ("[:SERIAL]"); empty for a bare name.
    // One that is not in brackets must be given.
    const char *argument;
    // One line for the help.
    std::string description;
    OutputKind output;
    // Fills choice from what follows "name:" (hasArgument false for a bare name);
    // an empty result means success, else the reason the string is wrong.
    std::string (*parse)(const std::string &argument, bool hasArgument, DriverChoice &choice);
    std::unique_ptr<PortDriver> (*make)(const DriverChoice &choice, const PortOptions &options);
    // The boards of this kind that can be seen (the kind is filled in from
    // the row); null for kinds that cannot be searched for.
    std::vector<BoardInfo> (*list)();
    // Who the board behind a parsed string is, however it is spelled (the
    // host resolved, the default port and unit written out, a USB board by
    // its serial): its output lock follows this. Null: the string itself.
    std::string (*identity)(const DriverChoice &choice);

    // "name" followed by the argument, e.g. "ftdi[:SERIAL]".
    std::string Syntax() const;
    // The syntax without its optional parts, e.g. "modbus-tcp:HOST".
    std::string ShortSyntax() const;
    // Whether the name alone is not enough: the argument is not optional.
    bool NeedsArgument() const;
};

const std::vector<DriverKind> &DriverKinds();

// The kind an empty driver string, or no setting at all, stands for.
const DriverKind &DefaultDriverKind();

// Takes a driver string apart; on failure error holds one line that names
// the string and what is wrong with it.
std::optional<DriverChoice> ParseDriverString(const std::string &text, std::string &error);

// The output a driver string reaches. A string that is not valid still
// reaches the output of the kind it names (with whatever follows the colon as
// its target), and one of no known kind counts as a board.
struct DriverOutput {
    OutputKind kind = OutputKind::Board;
    DriverChoice choice;
};
DriverOutput OutputOfDriver(const std::string &text);

// The identity of the output a driver string reaches (see DriverKind::identity);
// the string itself for a kind without one or a string that is not valid.
std::string OutputIdentity(const std::string &text);
