#pragma once

#include "core/port/drivers/BoardPort.h"
#include "core/port/drivers/UsbBoards.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// FT245R, FT232R and FT232H bit-bang boards (FtdiUsbIds): the eight relays
// on D0 to D7.
inline constexpr char FtdiKindName[] = "ftdi";
constexpr std::uint8_t FtdiBitbangMode = 0x01;

struct FtdiDeviceInfo {
    std::string serial;
    std::string description;
    UsbId id {};
};

// The calls the relay driver makes into libftdi1 for one chip, thin enough
// for a test to replace. Results are libftdi's: negative on failure.
class FtdiApi {
public:
    virtual ~FtdiApi() = default;
    // The chips with these USB numbers.
    virtual std::vector<FtdiDeviceInfo> Find(UsbId id) = 0;
    virtual int Open(UsbId id, const std::string &serial) = 0;
    virtual int SetBitmode(std::uint8_t outputs, std::uint8_t mode) = 0;
    virtual int WriteData(const std::uint8_t *data, int size) = 0;
    virtual void Close() = 0;
    virtual std::string Error() = 0;
};

std::unique_ptr<FtdiApi> MakeLibFtdi();

// The chips of every kind the driver drives.
std::vector<FtdiDeviceInfo> FindFtdiChips(FtdiApi &api);

class FtdiBoard final : public Board {
public:
    // An empty serial takes the one board present.
    FtdiBoard(std::unique_ptr<FtdiApi> api, std::string serial);
    ~FtdiBoard() override;

    bool Open(std::string &error) override;
    // The whole byte in one write.
    bool Write(std::uint8_t lines, std::string &error) override;
    void Close() override;
    std::uint8_t LineMask() const override { return 0xFF; }

private:
    std::unique_ptr<FtdiApi> api_;
    std::string serial_;
    bool open_ = false;
};
