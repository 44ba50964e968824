/*
 * Switches the relays of a USB HID board with one feature report per channel and reads their state
 * from another. SystemHid passes the calls on to hidapi; FindHidRelays opens each matching device
 * for a moment, because the serial is in the board's report, and HidRelayBoard::Open then picks
 * one by that serial. Open and ReadBack load the board's state into known_, and Write sends only
 * what differs from it. Write and ReadBack use the device handle unchecked, so Open must have
 * succeeded first.
 */
#include "core/port/drivers/HidRelayBoard.h"

#include "core/port/drivers/UsbBoards.h"

#include <hidapi.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

namespace {

constexpr std::uint8_t RelayOn = 0xFF;
constexpr std::uint8_t RelayOff = 0xFD;
constexpr std::size_t SerialLength = 5;
constexpr std::size_t StateByte = 7;
const std::string ProductPrefix = "USBRelay";

// A null text gives an empty string, and a character outside ASCII becomes a question mark.
std::string Narrow(const wchar_t *text)
{
    std::string result;
    for (; text && *text; ++text)
        result += *text < 0x80 ? static_cast<char>(*text) : '?';
    return result;
}

class SystemHid final : public HidApi {
public:
    SystemHid() { hid_init(); }
    std::vector<HidDeviceInfo> Enumerate() override
    {
        std::vector<HidDeviceInfo> found;
        for (const UsbId &id : HidRelayUsbIds) {
            hid_device_info *list = hid_enumerate(id.vendor, id.product);
            for (hid_device_info *info = list; info; info = info->next)
                found.push_back({ info->path ? info->path : "", Narrow(info->product_string) });
            // The path and name have been copied into found by now, so the list can go.
            hid_free_enumeration(list);
        }
        return found;
    }
    Handle Open(const std::string &path) override { return hid_open_path(path.c_str()); }
    int SendFeatureReport(Handle device, const std::uint8_t *data, std::size_t length) override
    {
        return hid_send_feature_report(static_cast<hid_device *>(device), data, length);
    }
    int GetFeatureReport(Handle device, std::uint8_t *data, std::size_t length) override
    {
        return hid_get_feature_report(static_cast<hid_device *>(device), data, length);
    }
    void Close(Handle device) override { hid_close(static_cast<hid_device *>(device)); }
    std::string Error(Handle device) override
    {
        const std::string text = Narrow(hid_error(static_cast<hid_device *>(device)));
        return text.empty() ? std::string("the board does not answer") : text;
    }
};

// The channel count a board's product name gives; 0 for other devices that
// share the vendor and product numbers.
int ChannelsOf(const std::string &product)
{
    // The length must match exactly: "USBRelay4" gives 4, while "USBRelay16" is refused for its
    // length and "USBRelay3" for its digit.
    if (product.size() != ProductPrefix.size() + 1
        || product.compare(0, ProductPrefix.size(), ProductPrefix) != 0)
        return 0;
    const char digit = product.back();
    return digit == '1' || digit == '2' || digit == '4' || digit == '8' ? digit - '0' : 0;
}

// Reads the board's serial and line state from its feature report.
bool ReadState(
    HidApi &api, HidApi::Handle device, std::string *serial, std::uint8_t &state, std::string &error)
{
    // hidapi expects the report number in the first byte; the answer then overwrites the buffer.
    std::uint8_t report[HidRelayReportSize] = { 0x01 };
    const int got = api.GetFeatureReport(device, report, sizeof report);
    // The state is at index 7, so at least eight bytes must have arrived. The cast keeps the
    // comparison signed; unsigned, a negative error result would pass as a huge length.
    if (got < static_cast<int>(StateByte + 1)) {
        error = api.Error(device);
        return false;
    }
    // The serial may fill all five bytes with no terminating zero, so its length is bounded.
    // Callers that only want the state pass null.
    if (serial)
        *serial = std::string(reinterpret_cast<const char *>(report),
            strnlen(reinterpret_cast<const char *>(report), SerialLength));
    state = report[StateByte];
    return true;
}

const UsbBoardKind HidRelayBoards { HidRelayKindName, "USB HID relay board", HidRelayUsbIds };

} // namespace

std::shared_ptr<HidApi> SystemHidApi()
{
    // Created on first use and shared from then on, so hid_init is called from here only once.
    static std::shared_ptr<HidApi> api = std::make_shared<SystemHid>();
    return api;
}

std::vector<HidRelayInfo> FindHidRelays(HidApi &api)
{
    std::vector<HidRelayInfo> boards;
    for (const auto &device : api.Enumerate()) {
        const int channels = ChannelsOf(device.product);
        if (channels == 0)
            continue;
        HidApi::Handle handle = api.Open(device.path);
        // A board that cannot be opened or read is left out of the result, so an empty list does
        // not prove that none is plugged in.
        if (!handle)
            continue;
        HidRelayInfo info { device.path, {}, channels };
        std::uint8_t state = 0;
        std::string error;
        if (ReadState(api, handle, &info.serial, state, error))
            boards.push_back(info);
        // Closed whether or not the read worked; HidRelayBoard::Open opens the chosen board anew
        // by its path.
        api.Close(handle);
    }
    return boards;
}

// The channel option is held to 1 to 8, so the mask built from it fits in one byte.
HidRelayBoard::HidRelayBoard(std::shared_ptr<HidApi> api, std::string serial, const PortOptions &options)
    : api_(std::move(api))
    , serial_(std::move(serial))
    , channelOption_(std::clamp(options.channels, 1, 8))
{
}

HidRelayBoard::~HidRelayBoard()
{
    Close();
}

bool HidRelayBoard::Open(std::string &error)
{
    const std::vector<HidRelayInfo> boards = FindHidRelays(*api_);
    std::vector<std::string> serials;
    for (const auto &board : boards)
        serials.push_back(board.serial);
    const auto index = ChooseUsbBoard(HidRelayBoards, serials, serial_, error);
    if (!index) {
        // The message from ChooseUsbBoard stands if a serial was asked for or some board could be
        // read. Otherwise a board may be present that could not be opened.
        if (!serial_.empty() || !boards.empty())
            return false;
        // Present but not ours to open is the usual case of a missing udev rule.
        for (const auto &device : api_->Enumerate()) {
            if (ChannelsOf(device.product) != 0) {
                error = "the USB HID relay board " + device.path
                    + " cannot be opened (is the udev rule in place?)";
                break;
            }
        }
        return false;
    }
    const HidRelayInfo *chosen = &boards[*index];
    device_ = api_->Open(chosen->path);
    if (!device_) {
        error = chosen->path + ": cannot be opened";
        return false;
    }
    channels_ = chosen->channels;
    // Only the channels that differ from the board's present state are sent.
    if (!ReadState(*api_, device_, nullptr, known_, error)) {
        // Releases the handle, so a failed Open leaves no device held.
        Close();
        return false;
    }
    return true;
}

bool HidRelayBoard::Write(std::uint8_t lines, std::string &error)
{
    const std::uint8_t mask = LineMask();
    for (int channel = 1; channel <= 8; ++channel) {
        const std::uint8_t bit = static_cast<std::uint8_t>(1u << (channel - 1));
        if (!(mask & bit) || ((lines ^ known_) & bit) == 0)
            continue;
        const std::uint8_t report[HidRelayReportSize]
            = { 0x00, (lines & bit) ? RelayOn : RelayOff, static_cast<std::uint8_t>(channel) };
        if (api_->SendFeatureReport(device_, report, sizeof report) < 0) {
            error = api_->Error(device_);
            return false;
        }
        // Updated after each report that went through. If a later channel fails, known_ still
        // matches what was sent, and the next Write carries on with the rest.
        known_ = static_cast<std::uint8_t>((known_ & ~bit) | (lines & bit));
    }
    return true;
}

bool HidRelayBoard::ReadBack(std::uint8_t &lines, std::string &error)
{
    if (!ReadState(*api_, device_, nullptr, lines, error))
        return false;
    // Taking over what the board shows makes the next Write send again any relay that was switched
    // by other means.
    known_ = lines;
    return true;
}

void HidRelayBoard::Close()
{
    // Clearing the handle afterwards lets Close be called again, as the destructor does.
    if (device_)
        api_->Close(device_);
    device_ = nullptr;
}

std::uint8_t HidRelayBoard::LineMask() const
{
    // The smaller of the board's channel count and the option decides: 4 and 8 give (1 << 4) - 1 =
    // 0x0F, and 8 and 8 give 0xFF.
    return static_cast<std::uint8_t>((1u << std::min(channels_, channelOption_)) - 1);
}
