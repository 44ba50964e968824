#pragma once

#include "zrl8_usb_ids.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The relay boards on USB are found by vendor and product and told apart by
// the serials they report; these pick one the same way for every kind.

struct UsbId {
    std::uint16_t vendor;
    std::uint16_t product;

    // "0403:6001"
    std::string Text() const;
};

// The chips each driver searches for. The build makes the lists, and the udev
// rules and AppStream metadata of the package from the same ones.
inline constexpr UsbId FtdiUsbIds[] = { ZRL8_FTDI_USB_IDS };
inline constexpr UsbId HidRelayUsbIds[] = { ZRL8_HIDRELAY_USB_IDS };

// How messages name one kind of USB relay board.
struct UsbBoardKind {
    const char *driver; // the driver kind, as in "choose one with KIND:SERIAL"
    const char *what; // "FTDI board"; several are "FTDI boards"
    std::span<const UsbId> ids;

    // The USB numbers, e.g. "0403:6001, 0403:6014".
    std::string Ids() const;
};

// The serials as messages list them: "A1, B2".
std::string SerialList(const std::vector<std::string> &serials);

// Which of the boards found (given by the serials they report) to open: the
// one with the serial asked for, or, without one, the only board present.
// Nothing when that is not clear, with the reason in error, which lists the
// serials found.
std::optional<std::size_t> ChooseUsbBoard(const UsbBoardKind &kind, const std::vector<std::string> &serials,
    const std::string &serial, std::string &error);
