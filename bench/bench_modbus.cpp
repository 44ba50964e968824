// Drives a Modbus TCP relay board on loopback (a libmodbus server in this
// process) through the port component as the program uses it, and prints:
// board writes per second, the latency from WriteByte to the coils changing,
// how long a write takes the caller while the board is gone, and how late
// 1 ms steps are with the board attached compared with a bare sleep.
#include "BenchSupport.h"
#include "ModbusTestServer.h"
#include "core/port/SmallPort.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

double Us(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

// Lateness of 1 ms steps: sleep to each deadline, then (optionally) write.
std::vector<double> StepLateness(TSmallPort *port, int steps)
{
    std::vector<double> late;
    auto next = Clock::now();
    for (int i = 0; i < steps; ++i) {
        next += 1ms;
        std::this_thread::sleep_until(next);
        late.push_back(Us(Clock::now() - next));
        if (port)
            port->WriteByte(0x378, static_cast<std::uint8_t>(i));
    }
    return late;
}

} // namespace

int main()
{
    ModbusTestServer server(ModbusTestServer::Transport::Tcp);
    if (!server.Start()) {
        std::fprintf(stderr, "cannot start the Modbus server\n");
        return 1;
    }
    TSmallPort port(MakePortDriver(server.Driver()));
    port.SetOpened(true);
    if (!port.Opened()) {
        std::fprintf(stderr, "%s\n", port.OpenError().c_str());
        return 1;
    }
    std::printf("board: %s (every write is read back)\n", server.Driver().c_str());

    // Writes one after another, each waited for.
    {
        int writes = 0;
        const auto start = Clock::now();
        while (Clock::now() - start < 2s) {
            port.WriteByte(0x378, static_cast<std::uint8_t>(writes));
            port.Flush(5s);
            ++writes;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf("%-40s %8.0f writes/s (%d in %.2f s)\n", "board writes, each completed", writes / seconds,
            writes, seconds);
    }

    // WriteByte to coils changed, as the server saw it.
    {
        std::vector<double> latency;
        std::uint8_t pattern = server.Coils();
        for (int i = 0; i < 3000; ++i) {
            pattern = static_cast<std::uint8_t>(pattern + 1);
            const auto start = Clock::now();
            port.WriteByte(0x378, pattern);
            while (server.Coils() != pattern)
                std::this_thread::yield();
            latency.push_back(Us(server.LastChange() - start));
            port.Flush(5s); // let the read-back finish before the next round
        }
        PrintLateness("WriteByte -> coils changed", latency);
    }

    // 1 ms steps, with and without the board.
    {
        const auto bare = StepLateness(nullptr, 3000);
        const auto board = StepLateness(&port, 3000);
        PrintLateness("1 ms steps, bare sleep: lateness", bare);
        PrintLateness("1 ms steps, writing to the board", board);
        std::printf("%-40s %8.2f x bare (median)\n", "step lateness with the board",
            Ratio(Median(board), Median(bare)));
    }

    // The board disappears: what a caller pays per write.
    {
        server.Stop();
        std::vector<double> cost;
        const auto start = Clock::now();
        while (Clock::now() - start < 3s) {
            const auto before = Clock::now();
            port.WriteByte(0x378, static_cast<std::uint8_t>(cost.size()));
            cost.push_back(Us(Clock::now() - before));
            std::this_thread::sleep_for(2ms);
        }
        PrintLateness("WriteByte while the board is gone", cost);
    }
    return 0;
}
