#pragma once

#include "core/port/drivers/BoardPort.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The common USB HID relay boards (HidRelayUsbIds), named "USBRelay1",
// "USBRelay2", "USBRelay4" or "USBRelay8" after their channels.
inline constexpr char HidRelayKindName[] = "hidrelay";
// Every report of these boards is 8 bytes, after the report number.
constexpr std::size_t HidRelayReportSize = 9;

struct HidDeviceInfo {
    std::string path;
    std::string product;
};

// The calls the relay driver makes into hidapi, thin enough for a test to
// replace. A handle is the library's device; null when opening failed.
class HidApi {
public:
    using Handle = void *;
    virtual ~HidApi() = default;
    // The devices with the relay boards' vendor and product numbers.
    virtual std::vector<HidDeviceInfo> Enumerate() = 0;
    virtual Handle Open(const std::string &path) = 0;
    // Both return the number of bytes transferred, or -1.
    virtual int SendFeatureReport(Handle device, const std::uint8_t *data, std::size_t length) = 0;
    virtual int GetFeatureReport(Handle device, std::uint8_t *data, std::size_t length) = 0;
    virtual void Close(Handle device) = 0;
    virtual std::string Error(Handle device) = 0;
};

std::shared_ptr<HidApi> SystemHidApi();

struct HidRelayInfo {
    std::string path;
    std::string serial;
    int channels = 0;
};

// The relay boards present, with the serials they report (each board is
// opened briefly for it).
std::vector<HidRelayInfo> FindHidRelays(HidApi &api);

class HidRelayBoard final : public Board {
public:
    // An empty serial takes the one board present.
    HidRelayBoard(std::shared_ptr<HidApi> api, std::string serial, const PortOptions &options);
    ~HidRelayBoard() override;

    bool Open(std::string &error) override;
    // One feature report per channel that changes.
    bool Write(std::uint8_t lines, std::string &error) override;
    bool CanReadBack() const override { return true; }
    bool ReadBack(std::uint8_t &lines, std::string &error) override;
    void Close() override;
    std::uint8_t LineMask() const override;

private:
    std::shared_ptr<HidApi> api_;
    std::string serial_;
    int channelOption_;
    HidApi::Handle device_ = nullptr;
    int channels_ = 0;
    // The lines as the board last showed them or was last set successfully.
    std::uint8_t known_ = 0;
};
