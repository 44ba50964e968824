#pragma once

#include "core/port/drivers/BoardPort.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

// Modbus relay boards on a network and on a serial line.
inline constexpr char ModbusTcpKindName[] = "modbus-tcp";
inline constexpr char ModbusRtuKindName[] = "modbus-rtu";

// One connection to a Modbus unit: the calls the relay driver makes into
// libmodbus, thin enough for a test to replace.
class ModbusLink {
public:
    virtual ~ModbusLink() = default;
    virtual bool Connect(std::string &error) = 0;
    // Coils 0 to count - 1, one byte per coil (0 or 1).
    virtual bool WriteCoils(int count, const std::uint8_t *bits, std::string &error) = 0;
    virtual bool ReadCoils(int count, std::uint8_t *bits, std::string &error) = 0;
    virtual void Close() = 0;
};

// How long a unit may take to answer before the write counts as failed.
constexpr std::chrono::milliseconds ModbusResponseTimeout { 1000 };

std::unique_ptr<ModbusLink> MakeModbusTcpLink(
    const std::string &host, int port, int unit, std::chrono::milliseconds timeout = ModbusResponseTimeout);
std::unique_ptr<ModbusLink> MakeModbusRtuLink(
    const std::string &device, int baud, int unit, std::chrono::milliseconds timeout = ModbusResponseTimeout);

// A Modbus relay board: channel n is coil n - 1, all written with one "write
// multiple coils" request (function 15) and read back with "read coils".
class ModbusBoard final : public Board {
public:
    ModbusBoard(std::unique_ptr<ModbusLink> link, const PortOptions &options);

    bool Open(std::string &error) override;
    bool Write(std::uint8_t lines, std::string &error) override;
    bool CanReadBack() const override { return true; }
    bool ReadBack(std::uint8_t &lines, std::string &error) override;
    void Close() override;
    std::uint8_t LineMask() const override;

private:
    std::unique_ptr<ModbusLink> link_;
    int coils_;
};
