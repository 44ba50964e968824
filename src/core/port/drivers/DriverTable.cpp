/*
 * Turns a driver string into a kind, a target and numbers, and ties each kind to the functions
 * that parse it, build its driver, list its boards and name its output. ParseDriverString splits
 * the text at its first colon, looks the name up in DriverKinds() and lets that row's parse
 * function fill a DriverChoice, from which the row's make function can build the driver.
 * OutputOfDriver and OutputIdentity go through the same parser but also give an answer for text it
 * rejects. Parsing only looks at the text, while finding an identity may resolve a host, consult
 * the file system or search for USB boards.
 */
#include "core/port/drivers/DriverTable.h"

#include "core/port/drivers/BoardPort.h"
#include "core/port/drivers/FtdiBoard.h"
#include "core/port/drivers/HidRelayBoard.h"
#include "core/port/drivers/ModbusBoard.h"
#include "core/port/drivers/ParallelDrivers.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

constexpr int ModbusTcpPort = 502;
constexpr int ModbusDefaultBaud = 9600;
constexpr int ModbusDefaultUnit = 1;
// ModbusRtu's error message spells this list out by hand, so a change here needs the same change
// there.
constexpr int StandardBauds[] = { 1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200, 230400 };

// A whole decimal number within [low, high]; the text must be nothing else.
std::optional<int> Number(const std::string &text, int low, int high)
{
    int value = 0;
    const char *end = text.data() + text.size();
    // from_chars skips no leading space and takes no plus sign. It stops at the first character
    // that does not fit, so "80x" leaves ptr short of end, and a number too large for an int comes
    // back as an error in ec.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high)
        return std::nullopt;
    return value;
}

// Tests hasArgument and not the text, so that a bare colon after the name is refused too.
std::string NoArgument(const std::string &, bool hasArgument, DriverChoice &choice)
{
    return hasArgument ? choice.kind + " takes nothing after it" : std::string();
}

// A name without a colon is already refused through NeedsArgument, so an empty argument here means
// a colon with nothing after it. The path is kept whole, further colons included.
std::string TracePath(const std::string &argument, bool, DriverChoice &choice)
{
    if (argument.empty())
        return "the trace file is missing";
    choice.target = argument;
    return {};
}

// A bare name leaves the target empty, which later means the only board present. A colon with no
// serial is refused, so that an unfinished string does not silently pick that board.
std::string OptionalSerial(const std::string &argument, bool hasArgument, DriverChoice &choice)
{
    if (hasArgument && argument.empty())
        return "the serial after the colon is missing";
    choice.target = argument;
    return {};
}

// Splits "...@UNIT" off the end.
std::string TakeUnit(std::string &argument, int low, int high, DriverChoice &choice)
{
    // Set before the search, so that a string without an @ still gets a unit.
    choice.unit = ModbusDefaultUnit;
    const auto at = argument.rfind('@');
    if (at == std::string::npos)
        return {};
    const std::string unit = argument.substr(at + 1);
    // The caller goes on with what stands before the last @: "HOST:1502@7" leaves "HOST:1502" and
    // unit 7. The text is cut even when the unit turns out to be wrong, so callers must stop on an
    // error.
    argument.resize(at);
    const auto value = Number(unit, low, high);
    if (!value)
        return "unit " + (unit.empty() ? std::string("(empty)") : unit) + " is not a number from "
            + std::to_string(low) + " to " + std::to_string(high);
    choice.unit = *value;
    return {};
}

std::string ModbusTcp(const std::string &text, bool, DriverChoice &choice)
{
    std::string argument = text;
    // The unit comes off first. Otherwise the text after the last colon of "HOST:1502@3" would be
    // "1502@3", which is no port number.
    if (std::string error = TakeUnit(argument, 0, 255, choice); !error.empty())
        return error;
    std::string host = argument;
    std::optional<std::string> port;
    // Brackets keep the colons of an IPv6 address apart from the one before the port:
    // "[ADDR]:1502" gives the host ADDR and the rest ":1502". Without them the text is cut at its
    // last colon, which would take the end of such an address for a port.
    if (!argument.empty() && argument.front() == '[') {
        // [IPv6 address][:PORT]
        const auto close = argument.find(']');
        if (close == std::string::npos)
            return "the host's closing ] is missing";
        host = argument.substr(1, close - 1);
        const std::string rest = argument.substr(close + 1);
        if (!rest.empty() && rest.front() != ':')
            return "only :PORT may follow the host";
        if (!rest.empty())
            port = rest.substr(1);
    } else if (const auto colon = argument.rfind(':'); colon != std::string::npos) {
        host = argument.substr(0, colon);
        port = argument.substr(colon + 1);
    }
    if (host.empty())
        return "the host is missing";
    choice.target = host;
    choice.number = ModbusTcpPort;
    // No colon leaves port unset and keeps the default 502. A colon with nothing after it sets an
    // empty port, which Number refuses.
    if (port) {
        const auto value = Number(*port, 1, 65535);
        if (!value)
            return "port " + (port->empty() ? std::string("(empty)") : *port)
                + " is not a number from 1 to 65535";
        choice.number = *value;
    }
    return {};
}

std::string ModbusRtu(const std::string &text, bool, DriverChoice &choice)
{
    std::string argument = text;
    // On a serial line, Modbus addresses single devices as 1 to 247 and uses 0 for broadcast,
    // hence the narrower range than for TCP.
    if (std::string error = TakeUnit(argument, 1, 247, choice); !error.empty())
        return error;
    choice.number = ModbusDefaultBaud;
    // Whatever follows the last colon is read as the baud rate, so "DEVICE:19200@5" gives DEVICE,
    // 19200 and unit 5. A device path that itself contains a colon therefore needs the baud rate
    // written out.
    if (const auto colon = argument.rfind(':'); colon != std::string::npos) {
        const std::string baud = argument.substr(colon + 1);
        argument.resize(colon);
        // The upper limit only bounds the number; the list of standard rates decides.
        const auto value = Number(baud, 1, 10000000);
        if (!value
            || std::find(std::begin(StandardBauds), std::end(StandardBauds), *value)
                == std::end(StandardBauds))
            return "baud rate " + (baud.empty() ? std::string("(empty)") : baud)
                + " is not one of 1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200, 230400";
        choice.number = *value;
    }
    if (argument.empty())
        return "the serial device is missing";
    choice.target = argument;
    return {};
}

// The port is named by the whole driver string and not just the kind, so the name also tells which
// board is meant.
std::unique_ptr<PortDriver> MakeBoardPort(
    const DriverChoice &choice, const PortOptions &options, std::unique_ptr<Board> board)
{
    return std::make_unique<BoardPort>(choice.text, std::move(board), options);
}

std::vector<BoardInfo> ListFtdi()
{
    std::vector<BoardInfo> boards;
    // The libftdi object is gone once the search returns. The loop walks the returned vector,
    // which holds its own copies of the serials. The channel count is fixed because the chip
    // drives eight lines.
    for (const auto &device : FindFtdiChips(*MakeLibFtdi()))
        boards.push_back({ {}, device.serial, 8 });
    return boards;
}

std::vector<BoardInfo> ListHid()
{
    std::vector<BoardInfo> boards;
    for (const auto &board : FindHidRelays(*SystemHidApi()))
        boards.push_back({ {}, board.serial, board.channels });
    return boards;
}

// The address a host name stands for, IPv4 first, the smallest of several so
// that every spelling gives the same; the name itself, in lower case, when it
// cannot be resolved.
std::string ResolvedHost(const std::string &host)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    // Asking for one socket type keeps getaddrinfo from returning each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    std::vector<std::string> v4;
    std::vector<std::string> v6;
    // This may wait for a name server. A failure leaves both lists empty, which leads to the
    // lower-case name below.
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0) {
        for (const addrinfo *a = found; a; a = a->ai_next) {
            char text[INET6_ADDRSTRLEN] = {};
            if (a->ai_family == AF_INET) {
                const in_addr &four = reinterpret_cast<const sockaddr_in *>(a->ai_addr)->sin_addr;
                if (inet_ntop(AF_INET, &four, text, sizeof text))
                    v4.emplace_back(text);
            } else if (a->ai_family == AF_INET6) {
                const in6_addr &six = reinterpret_cast<const sockaddr_in6 *>(a->ai_addr)->sin6_addr;
                // ::ffff:a.b.c.d is the IPv4 host a.b.c.d itself.
                if (IN6_IS_ADDR_V4MAPPED(&six)) {
                    // The IPv4 address is the last four of the sixteen bytes, hence index 12.
                    if (inet_ntop(AF_INET, &six.s6_addr[12], text, sizeof text))
                        v4.emplace_back(text);
                } else if (inet_ntop(AF_INET6, &six, text, sizeof text)) {
                    // The brackets keep the address apart from the port that ModbusTcpIdentity
                    // appends.
                    v6.push_back(std::string("[") + text + "]");
                }
            }
        }
        freeaddrinfo(found);
    }
    auto &addresses = v4.empty() ? v6 : v4;
    // The order is that of text, so an address part of 10 sorts before 9. That does no harm: the
    // choice only has to be the same whatever order the resolver answers in.
    if (!addresses.empty())
        return *std::min_element(addresses.begin(), addresses.end());
    std::string lower = host;
    for (char &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// The parser has already filled in the defaults, so "HOST" and "HOST:502@1" give the same
// identity.
std::string ModbusTcpIdentity(const DriverChoice &choice)
{
    return choice.kind + ":" + ResolvedHost(choice.target) + ":" + std::to_string(choice.number) + "@"
        + std::to_string(choice.unit);
}

// The serial line is the output: every unit on it shares the line.
std::string SerialLineIdentity(const DriverChoice &choice)
{
    std::error_code ec;
    // Symbolic links are followed as far as the path exists, so a link and the device node it
    // points to count as one line. The error code keeps a failure from throwing; the path is then
    // only tidied as text.
    auto path = std::filesystem::weakly_canonical(std::filesystem::absolute(choice.target, ec), ec);
    if (ec)
        path = std::filesystem::path(choice.target).lexically_normal();
    return choice.kind + ":" + path.string();
}

// Without a serial the driver opens the only board present: that board.
std::string UsbIdentity(const DriverChoice &choice, std::vector<BoardInfo> (*list)())
{
    std::string serial = choice.target;
    // The search runs only when no serial was given. With no board or several present the serial
    // stays empty, and the identity is just the kind and a colon.
    if (serial.empty()) {
        const auto boards = list();
        if (boards.size() == 1)
            serial = boards.front().serial;
    }
    return choice.kind + ":" + serial;
}

// Binds the search function, because a table row holds a plain function pointer that takes nothing
// but the choice.
std::string FtdiIdentity(const DriverChoice &choice)
{
    return UsbIdentity(choice, ListFtdi);
}

std::string HidIdentity(const DriverChoice &choice)
{
    return UsbIdentity(choice, ListHid);
}

} // namespace

std::string DriverKind::Syntax() const
{
    return std::string(name) + argument;
}

std::string DriverKind::ShortSyntax() const
{
    std::string text;
    int depth = 0;
    for (const char c : Syntax()) {
        // The depth goes up before the test and down after it, so both brackets are dropped with
        // what they enclose: ":HOST[:PORT][@UNIT]" leaves ":HOST".
        depth += c == '[' ? 1 : 0;
        if (depth == 0)
            text += c;
        depth -= c == ']' ? 1 : 0;
    }
    return text;
}

// A required argument starts with a colon and an optional one with a bracket. For a bare name the
// first character is the terminating zero, so an empty string can be read here too.
bool DriverKind::NeedsArgument() const
{
    return argument[0] == ':';
}

const std::vector<DriverKind> &DriverKinds()
{
    static const std::string parallelPort = std::string("the parallel port (") + AutoKindName + ": "
        + PpdevKindName + ", else direct port access)";
    // Built once, on the first call, so references to rows stay valid until the program ends. Each
    // row follows the field order of DriverKind and ends with list and identity. The make
    // functions capture nothing, which lets them convert to plain function pointers. Names must be
    // unique: ParseDriverString stops at the first match, while OutputOfDriver keeps the last.
    static const std::vector<DriverKind> kinds = {
        { AutoKindName, "", parallelPort, OutputKind::Parallel, NoArgument,
            [](const DriverChoice &, const PortOptions &o) { return MakeMappedDriver(MakeAutoDriver(), o); },
            nullptr, nullptr },
        { PpdevKindName, "", parallelPort, OutputKind::Parallel, NoArgument,
            [](const DriverChoice &, const PortOptions &o) { return MakeMappedDriver(MakePpdevDriver(), o); },
            nullptr, nullptr },
        { IoportKindName, "", parallelPort, OutputKind::Parallel, NoArgument,
            [](const DriverChoice &, const PortOptions &o) {
                return MakeMappedDriver(MakeIoportDriver(), o);
            },
            nullptr, nullptr },
        { TraceKindName, ":PATH", "append each write to the file PATH", OutputKind::Trace, TracePath,
            [](const DriverChoice &s, const PortOptions &o) {
                return MakeMappedDriver(MakeTraceDriver(s.target), o);
            },
            nullptr, nullptr },
        // Writes nowhere, but stands where the parallel port would.
        { NoneKindName, "", "write nowhere", OutputKind::Parallel, NoArgument,
            [](const DriverChoice &, const PortOptions &) { return MakeNoneDriver(); }, nullptr, nullptr },
        { FtdiKindName, "[:SERIAL]", "an FT245R, FT232R or FT232H bit-bang relay board on USB",
            OutputKind::Board, OptionalSerial,
            [](const DriverChoice &s, const PortOptions &o) {
                // Each FTDI board gets a libftdi context of its own, whereas the HID boards below
                // share one API object.
                return MakeBoardPort(s, o, std::make_unique<FtdiBoard>(MakeLibFtdi(), s.target));
            },
            ListFtdi, FtdiIdentity },
        { HidRelayKindName, "[:SERIAL]", "a USB HID relay board (1, 2, 4 or 8 channels)", OutputKind::Board,
            OptionalSerial,
            [](const DriverChoice &s, const PortOptions &o) {
                return MakeBoardPort(s, o, std::make_unique<HidRelayBoard>(SystemHidApi(), s.target, o));
            },
            ListHid, HidIdentity },
        { ModbusTcpKindName, ":HOST[:PORT][@UNIT]",
            "a Modbus TCP relay board, coils 0-7 (PORT " + std::to_string(ModbusTcpPort) + ", UNIT "
                + std::to_string(ModbusDefaultUnit) + ")",
            OutputKind::Board, ModbusTcp,
            [](const DriverChoice &s, const PortOptions &o) {
                // The number is the TCP port here and the baud rate in the RTU row.
                return MakeBoardPort(
                    s, o, std::make_unique<ModbusBoard>(MakeModbusTcpLink(s.target, s.number, s.unit), o));
            },
            nullptr, ModbusTcpIdentity },
        { ModbusRtuKindName, ":DEVICE[:BAUD][@UNIT]",
            "a Modbus RTU relay board on a serial line (BAUD " + std::to_string(ModbusDefaultBaud) + ", UNIT "
                + std::to_string(ModbusDefaultUnit) + ")",
            OutputKind::Board, ModbusRtu,
            [](const DriverChoice &s, const PortOptions &o) {
                return MakeBoardPort(
                    s, o, std::make_unique<ModbusBoard>(MakeModbusRtuLink(s.target, s.number, s.unit), o));
            },
            nullptr, SerialLineIdentity },
    };
    return kinds;
}

const DriverKind &DefaultDriverKind()
{
    // The order of the table matters here: another row put first would change what an empty string
    // means.
    return DriverKinds().front();
}

std::optional<DriverChoice> ParseDriverString(const std::string &text, std::string &error)
{
    const std::string defaultName = DefaultDriverKind().name;
    const auto colon = text.find(':');
    const std::string name = text.empty() ? defaultName : text.substr(0, colon);
    const bool hasArgument = colon != std::string::npos;
    // Only the first colon splits, so colons before a port, a baud rate or inside a path stay in
    // the argument.
    const std::string argument = hasArgument ? text.substr(colon + 1) : std::string();
    for (const auto &kind : DriverKinds()) {
        if (name != kind.name)
            continue;
        DriverChoice choice;
        choice.kind = kind.name;
        choice.text = text.empty() ? defaultName : text;
        // Checked before parsing, so the parse functions of such kinds can ignore hasArgument.
        if (!hasArgument && kind.NeedsArgument()) {
            error = "driver \"" + text + "\": " + kind.name + " needs an argument (" + kind.Syntax() + ")";
            return std::nullopt;
        }
        // The error is written only on failure; on success the caller's string keeps what it held.
        if (std::string reason = kind.parse(argument, hasArgument, choice); !reason.empty()) {
            error = "driver \"" + text + "\": " + reason + " (" + kind.Syntax() + ")";
            return std::nullopt;
        }
        return choice;
    }
    std::string known;
    for (const auto &kind : DriverKinds())
        known += (known.empty() ? "" : ", ") + kind.Syntax();
    error = "driver \"" + text + "\": unknown kind \"" + name + "\" (known: " + known + ")";
    return std::nullopt;
}

DriverOutput OutputOfDriver(const std::string &text)
{
    DriverOutput output;
    std::string error;
    if (auto choice = ParseDriverString(text, error)) {
        output.choice = std::move(*choice);
    } else {
        // Splits the rejected text without checking it. A port or unit stays inside the target,
        // and number and unit keep their defaults.
        const auto colon = text.find(':');
        output.choice.kind = text.substr(0, colon);
        output.choice.text = text;
        output.choice.target = colon == std::string::npos ? std::string() : text.substr(colon + 1);
    }
    // If no row matches, the kind stays Board, the default of DriverOutput.
    for (const auto &kind : DriverKinds()) {
        if (output.choice.kind == kind.name)
            output.kind = kind.output;
    }
    return output;
}

std::string OutputIdentity(const std::string &text)
{
    std::string error;
    const auto choice = ParseDriverString(text, error);
    if (!choice)
        return text;
    for (const auto &kind : DriverKinds()) {
        // A kind without an identity function falls through to the text itself.
        if (choice->kind == kind.name && kind.identity)
            return kind.identity(*choice);
    }
    return text;
}
