/*
 * Picks which of the USB boards found to open and words the error when the choice is not clear.
 * ChooseUsbBoard works on serials alone and opens nothing; the other functions format the USB
 * numbers and serials for its messages.
 */
#include "core/port/drivers/UsbBoards.h"

#include <algorithm>
#include <cstdio>

std::string UsbId::Text() const
{
    // Two groups of four hex digits, a colon and the terminator take 10 bytes. Padding keeps
    // leading zeros: 0x0403 prints as "0403".
    char text[16];
    std::snprintf(
        text, sizeof text, "%04x:%04x", static_cast<unsigned>(vendor), static_cast<unsigned>(product));
    return text;
}

std::string UsbBoardKind::Ids() const
{
    std::string list;
    for (const UsbId &id : ids)
        list += (list.empty() ? "" : ", ") + id.Text();
    return list;
}

std::string SerialList(const std::vector<std::string> &serials)
{
    std::string list;
    for (const auto &serial : serials)
        list += (list.empty() ? "" : ", ") + serial;
    return list;
}

std::optional<std::size_t> ChooseUsbBoard(const UsbBoardKind &kind, const std::vector<std::string> &serials,
    const std::string &serial, std::string &error)
{
    if (serial.empty()) {
        if (serials.empty()) {
            error = "no " + std::string(kind.what) + " (" + kind.Ids() + ") found";
            return std::nullopt;
        }
        // Taking the first of several could switch the wrong relays, so the user has to name one.
        if (serials.size() > 1) {
            error = "several " + std::string(kind.what) + "s found (serials " + SerialList(serials)
                + "); choose one with " + kind.driver + ":SERIAL";
            return std::nullopt;
        }
        return 0;
    }
    const auto found = std::find(serials.begin(), serials.end(), serial);
    if (found == serials.end()) {
        error = "no " + std::string(kind.what) + " with serial " + serial
            + (serials.empty() ? std::string(" (none found)") : " (found " + SerialList(serials) + ")");
        return std::nullopt;
    }
    // The result is an index into serials, so the caller's list of boards must be in the same
    // order. If two boards report the same serial, the first is taken.
    return static_cast<std::size_t>(found - serials.begin());
}
