/*
 * Drives eight relays through an FTDI chip in bit-bang mode, where one written byte sets all eight
 * pins. LibFtdi passes the calls on to libftdi, and FtdiBoard holds the logic on top of the
 * FtdiApi interface. Open searches for chips, picks one by serial, opens it and sets the mode;
 * Write relies on all of that having succeeded.
 */
#include "core/port/drivers/FtdiBoard.h"

#include <ftdi.h>

#include <algorithm>

namespace {

class LibFtdi final : public FtdiApi {
public:
    LibFtdi()
        : context_(ftdi_new())
    {
    }
    ~LibFtdi() override
    {
        if (context_)
            ftdi_free(context_);
    }
    std::vector<FtdiDeviceInfo> Find(UsbId id) override
    {
        std::vector<FtdiDeviceInfo> found;
        // The search uses a context of its own, so it leaves a chip already open in context_
        // alone.
        ftdi_context *probe = ftdi_new();
        if (!probe)
            return found;
        ftdi_device_list *list = nullptr;
        // The call returns the number of chips, so none found and a failed search both give an
        // empty result.
        if (ftdi_usb_find_all(probe, &list, id.vendor, id.product) > 0) {
            for (ftdi_device_list *item = list; item; item = item->next) {
                char description[128] = {};
                char serial[64] = {};
                // A chip this user may not open still counts: opening it then
                // says why, which beats "no board found".
                if (ftdi_usb_get_strings(
                        probe, item->dev, nullptr, 0, description, sizeof description, serial, sizeof serial)
                    != 0)
                    serial[0] = '\0';
                // An unreadable serial is stored as an empty string, which FtdiBoard::Open looks
                // for.
                found.push_back({ serial, description, id });
            }
        }
        ftdi_list_free(&list);
        ftdi_free(probe);
        return found;
    }
    int Open(UsbId id, const std::string &serial) override
    {
        // ftdi_new can fail and leave no context. Refusing here keeps FtdiBoard from going on to
        // SetBitmode, which does not check.
        if (!context_)
            return -1;
        // A null serial matches any chip with these USB numbers.
        return ftdi_usb_open_desc(
            context_, id.vendor, id.product, nullptr, serial.empty() ? nullptr : serial.c_str());
    }
    int SetBitmode(std::uint8_t outputs, std::uint8_t mode) override
    {
        return ftdi_set_bitmode(context_, outputs, mode);
    }
    int WriteData(const std::uint8_t *data, int size) override
    {
        return ftdi_write_data(context_, data, size);
    }
    void Close() override
    {
        if (context_)
            ftdi_usb_close(context_);
    }
    std::string Error() override
    {
        const char *text = context_ ? ftdi_get_error_string(context_) : nullptr;
        return text && *text ? text : "libftdi cannot be used";
    }

private:
    ftdi_context *context_;
};

const UsbBoardKind FtdiBoards { FtdiKindName, "FTDI board", FtdiUsbIds };

} // namespace

std::unique_ptr<FtdiApi> MakeLibFtdi()
{
    return std::make_unique<LibFtdi>();
}

std::vector<FtdiDeviceInfo> FindFtdiChips(FtdiApi &api)
{
    std::vector<FtdiDeviceInfo> chips;
    for (const UsbId &id : FtdiUsbIds) {
        for (FtdiDeviceInfo &chip : api.Find(id))
            chips.push_back(std::move(chip));
    }
    return chips;
}

FtdiBoard::FtdiBoard(std::unique_ptr<FtdiApi> api, std::string serial)
    : api_(std::move(api))
    , serial_(std::move(serial))
{
}

FtdiBoard::~FtdiBoard()
{
    Close();
}

bool FtdiBoard::Open(std::string &error)
{
    const std::vector<FtdiDeviceInfo> chips = FindFtdiChips(*api_);
    std::vector<std::string> serials;
    for (const auto &chip : chips)
        serials.push_back(chip.serial);
    const auto chosen = ChooseUsbBoard(FtdiBoards, serials, serial_, error);
    // A chip whose serial cannot be read may be the one asked for: opening it
    // then says why, which beats "not found".
    const auto unreadable = std::find(serials.begin(), serials.end(), std::string());
    // Gives up when no serial was asked for or every serial could be read; the error from
    // ChooseUsbBoard then stands.
    if (!chosen && (serial_.empty() || unreadable == serials.end()))
        return false;
    const std::size_t index = chosen ? *chosen : static_cast<std::size_t>(unreadable - serials.begin());
    // For an unreadable chip the serial asked for is passed on, so a different chip is not opened
    // in its place.
    const std::string serial = chosen ? serials[*chosen] : serial_;
    if (api_->Open(chips[index].id, serial) < 0) {
        error = "FTDI board " + (serial.empty() ? FtdiBoards.Ids() : serial) + ": " + api_->Error();
        return false;
    }
    // Set before the mode is, because Close releases the chip only when this flag is true.
    open_ = true;
    if (api_->SetBitmode(0xFF, FtdiBitbangMode) < 0) {
        error = "FTDI board " + serial + ": " + api_->Error();
        Close();
        return false;
    }
    return true;
}

bool FtdiBoard::Write(std::uint8_t lines, std::string &error)
{
    // Anything but exactly one byte written counts as a failure, zero included.
    if (api_->WriteData(&lines, 1) == 1)
        return true;
    error = api_->Error();
    return false;
}

void FtdiBoard::Close()
{
    // The flag lets Close run again, as it does from the destructor after an earlier Close.
    if (open_)
        api_->Close();
    open_ = false;
}
