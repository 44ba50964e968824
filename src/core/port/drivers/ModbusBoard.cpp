#include "core/port/drivers/ModbusBoard.h"

#include <modbus.h>

#include <algorithm>
#include <cerrno>
#include <netdb.h>
#include <sys/socket.h>
#include <thread>

namespace {

// Longer than any answer to a coil request takes at 9600 baud.
constexpr std::chrono::milliseconds LineQuietTime { 30 };

class LibModbusLink final : public ModbusLink {
public:
    LibModbusLink(modbus_t *context, int unit, std::chrono::milliseconds timeout, std::string failure,
        std::string host = {})
        : context_(context)
        , failure_(std::move(failure))
        , host_(std::move(host))
    {
        if (!context_)
            return;
        modbus_set_slave(context_, unit);
        const auto ms = static_cast<std::uint32_t>(timeout.count());
        modbus_set_response_timeout(context_, ms / 1000, (ms % 1000) * 1000);
    }
    ~LibModbusLink() override
    {
        if (context_) {
            modbus_close(context_);
            modbus_free(context_);
        }
    }
    bool Connect(std::string &error) override
    {
        if (!context_) {
            error = failure_;
            return false;
        }
        // libmodbus reports a name it cannot resolve as a refused connection.
        if (!host_.empty()) {
            addrinfo hints {};
            hints.ai_socktype = SOCK_STREAM;
            addrinfo *found = nullptr;
            const int rc = getaddrinfo(host_.c_str(), nullptr, &hints, &found);
            if (rc != 0) {
                error = "cannot resolve " + host_ + ": " + gai_strerror(rc);
                return false;
            }
            freeaddrinfo(found);
        }
        if (modbus_connect(context_) == -1) {
            error = modbus_strerror(errno);
            return false;
        }
        // Bytes left on a serial line (noise, the end of an answer that came
        // too late) would be taken for the start of the first answer.
        modbus_flush(context_);
        return true;
    }
    bool WriteCoils(int count, const std::uint8_t *bits, std::string &error) override
    {
        return Ask([&] { return modbus_write_bits(context_, 0, count, bits) == count; }, error);
    }
    bool ReadCoils(int count, std::uint8_t *bits, std::string &error) override
    {
        return Ask([&] { return modbus_read_bits(context_, 0, count, bits) == count; }, error);
    }
    void Close() override
    {
        if (context_)
            modbus_close(context_);
    }

private:
    // A garbled answer (noise on the line) or a connection the server closed
    // after its last answer says nothing about the board: the request is made
    // once more on a clean line at once. A board that does not answer, or
    // answers with an exception, has failed the request.
    static bool WorthAskingAgain(int error)
    {
        switch (error) {
        case EMBBADCRC:
        case EMBBADDATA:
        case EMBBADEXC:
        case EMBUNKEXC:
        case EMBMDATA:
        case EMBBADSLAVE:
        case ECONNRESET:
        case EPIPE:
        case ENOTCONN:
            return true;
        default:
            return false;
        }
    }
    template <typename Request> bool Ask(Request request, std::string &error)
    {
        if (request())
            return true;
        if (WorthAskingAgain(errno) && CleanLine() && request())
            return true;
        error = modbus_strerror(errno);
        return false;
    }
    bool CleanLine()
    {
        if (host_.empty()) {
            // The rest of a garbled frame may still be on its way.
            std::this_thread::sleep_for(LineQuietTime);
            return modbus_flush(context_) != -1;
        }
        modbus_close(context_);
        return modbus_connect(context_) != -1;
    }

    modbus_t *context_;
    std::string failure_;
    std::string host_; // TCP: resolved before each connect; empty on a serial line
};

} // namespace

std::unique_ptr<ModbusLink> MakeModbusTcpLink(
    const std::string &host, int port, int unit, std::chrono::milliseconds timeout)
{
    const std::string service = std::to_string(port);
    modbus_t *context = modbus_new_tcp_pi(host.c_str(), service.c_str());
    return std::make_unique<LibModbusLink>(
        context, unit, timeout, context ? std::string() : modbus_strerror(errno), host);
}

std::unique_ptr<ModbusLink> MakeModbusRtuLink(
    const std::string &device, int baud, int unit, std::chrono::milliseconds timeout)
{
    modbus_t *context = modbus_new_rtu(device.c_str(), baud, 'N', 8, 1);
    return std::make_unique<LibModbusLink>(
        context, unit, timeout, context ? std::string() : modbus_strerror(errno));
}

ModbusBoard::ModbusBoard(std::unique_ptr<ModbusLink> link, const PortOptions &options)
    : link_(std::move(link))
    , coils_(std::clamp(options.channels, 1, 8))
{
}

bool ModbusBoard::Open(std::string &error)
{
    if (!link_->Connect(error))
        return false;
    // A serial line opens whether or not a unit listens on it: only an answer
    // shows that writes can be carried out.
    std::uint8_t lines = 0;
    if (ReadBack(lines, error))
        return true;
    link_->Close();
    return false;
}

bool ModbusBoard::Write(std::uint8_t lines, std::string &error)
{
    std::uint8_t bits[8];
    for (int coil = 0; coil < coils_; ++coil)
        bits[coil] = (lines >> coil) & 1;
    return link_->WriteCoils(coils_, bits, error);
}

bool ModbusBoard::ReadBack(std::uint8_t &lines, std::string &error)
{
    std::uint8_t bits[8] = {};
    if (!link_->ReadCoils(coils_, bits, error))
        return false;
    lines = 0;
    for (int coil = 0; coil < coils_; ++coil)
        lines |= static_cast<std::uint8_t>((bits[coil] ? 1 : 0) << coil);
    return true;
}

void ModbusBoard::Close()
{
    link_->Close();
}

std::uint8_t ModbusBoard::LineMask() const
{
    return static_cast<std::uint8_t>((1u << coils_) - 1);
}
