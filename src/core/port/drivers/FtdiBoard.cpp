#include "core/port/drivers/FtdiBoard.h"

#include "core/port/drivers/UsbBoards.h"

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
    std::vector<FtdiDeviceInfo> Find() override
    {
        std::vector<FtdiDeviceInfo> found;
        ftdi_context *probe = ftdi_new();
        if (!probe)
            return found;
        ftdi_device_list *list = nullptr;
        if (ftdi_usb_find_all(probe, &list, FtdiVendor, FtdiProduct) > 0) {
            for (ftdi_device_list *item = list; item; item = item->next) {
                char description[128] = {};
                char serial[64] = {};
                // A chip this user may not open still counts: opening it then
                // says why, which beats "no board found".
                if (ftdi_usb_get_strings(
                        probe, item->dev, nullptr, 0, description, sizeof description, serial, sizeof serial)
                    != 0)
                    serial[0] = '\0';
                found.push_back({ serial, description });
            }
        }
        ftdi_list_free(&list);
        ftdi_free(probe);
        return found;
    }
    int Open(const std::string &serial) override
    {
        if (!context_)
            return -1;
        return ftdi_usb_open_desc(
            context_, FtdiVendor, FtdiProduct, nullptr, serial.empty() ? nullptr : serial.c_str());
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

const UsbBoardKind FtdiBoards { FtdiKindName, "FTDI board", FtdiVendor, FtdiProduct };

} // namespace

std::unique_ptr<FtdiApi> MakeLibFtdi()
{
    return std::make_unique<LibFtdi>();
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
    std::vector<std::string> serials;
    for (const auto &board : api_->Find())
        serials.push_back(board.serial);
    const auto chosen = ChooseUsbBoard(FtdiBoards, serials, serial_, error);
    // A chip whose serial cannot be read may be the one asked for: opening it
    // then says why, which beats "not found".
    const bool unreadable = std::find(serials.begin(), serials.end(), std::string()) != serials.end();
    if (!chosen && (serial_.empty() || !unreadable))
        return false;
    const std::string serial = chosen ? serials[*chosen] : serial_;
    if (api_->Open(serial) < 0) {
        error = "FTDI board " + (serial.empty() ? FtdiBoards.Ids() : serial) + ": " + api_->Error();
        return false;
    }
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
    if (api_->WriteData(&lines, 1) == 1)
        return true;
    error = api_->Error();
    return false;
}

void FtdiBoard::Close()
{
    if (open_)
        api_->Close();
    open_ = false;
}
