#pragma once

#include "core/port/SmallPort.h"

#include <cstdint>
#include <ctime>
#include <mutex>
#include <sys/resource.h>
#include <utility>
#include <vector>

inline std::int64_t ClockNs(clockid_t clock)
{
    timespec ts {};
    clock_gettime(clock, &ts);
    return std::int64_t { ts.tv_sec } * 1'000'000'000 + ts.tv_nsec;
}

inline std::int64_t MonotonicNs()
{
    return ClockNs(CLOCK_MONOTONIC);
}
inline std::int64_t RealtimeNs()
{
    return ClockNs(CLOCK_REALTIME);
}

// CPU time of this process so far, user and system.
inline double CpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A port that notes when each write arrived, on the clock the benchmark
// compares against.
class TimestampDriver final : public PortDriver {
public:
    explicit TimestampDriver(clockid_t clock = CLOCK_MONOTONIC)
        : clock_(clock)
    {
    }
    bool Open() override { return true; }
    void WriteByte(std::uint16_t, std::uint8_t) override
    {
        std::lock_guard lock(m);
        stamps.push_back(ClockNs(clock_));
    }
    std::vector<std::int64_t> Take()
    {
        std::lock_guard lock(m);
        return std::exchange(stamps, {});
    }
    std::mutex m;
    std::vector<std::int64_t> stamps;

private:
    clockid_t clock_;
};
