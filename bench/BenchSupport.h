#pragma once

#include "core/port/SmallPort.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <numeric>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <thread>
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

// A set of measurements, sorted once. Percentiles are by nearest rank: the
// p-th percentile is the smallest value with at least p of all values at or
// below it, always one of the measurements. The median is the 50th percentile
// by the same rule (the lower middle value of an even count). An empty sample
// gives 0 everywhere.
class Sample {
public:
    explicit Sample(std::vector<double> values)
        : values_(std::move(values))
    {
        std::sort(values_.begin(), values_.end());
    }

    std::size_t Count() const { return values_.size(); }

    // p from 0 (the minimum) to 1 (the maximum).
    double Percentile(double p) const
    {
        if (values_.empty())
            return 0;
        const double n = static_cast<double>(values_.size());
        // The small allowance keeps p x n that should be whole (0.99 x 2000)
        // from rounding up to the next rank.
        const double rank = std::ceil(std::clamp(p, 0.0, 1.0) * n - 1e-9);
        const auto index = static_cast<std::size_t>(std::max(rank, 1.0)) - 1;
        return values_[std::min(index, values_.size() - 1)];
    }
    double Median() const { return Percentile(0.5); }
    double Min() const { return values_.empty() ? 0 : values_.front(); }
    double Max() const { return values_.empty() ? 0 : values_.back(); }
    double Mean() const
    {
        return values_.empty()
            ? 0
            : std::accumulate(values_.begin(), values_.end(), 0.0) / static_cast<double>(values_.size());
    }

private:
    std::vector<double> values_;
};

inline double Median(std::vector<double> values)
{
    return Sample(std::move(values)).Median();
}

inline double Percentile(std::vector<double> values, double p)
{
    return Sample(std::move(values)).Percentile(p);
}

// a / b, or 0 where b is not above 0 (a bare sleep that was never late).
inline double Ratio(double a, double b)
{
    return b > 0 ? a / b : 0.0;
}

// How late, in microseconds, each of stampsNs[1..] came against a schedule
// that starts at stampsNs[0] and has one entry every stepNs. Measured
// against the schedule, not the previous stamp: a late entry followed by one
// on time shows as one late entry, not as a late one and an early one.
inline std::vector<double> ScheduleLatenessUs(const std::vector<std::int64_t> &stampsNs, std::int64_t stepNs)
{
    std::vector<double> lateUs;
    for (std::size_t k = 1; k < stampsNs.size(); ++k) {
        const std::int64_t due = stampsNs.front() + static_cast<std::int64_t>(k) * stepNs;
        lateUs.push_back(static_cast<double>(stampsNs[k] - due) / 1e3);
    }
    return lateUs;
}

// The limit a runner is measured against: a thread of its own that sleeps
// with clock_nanosleep(TIMER_ABSTIME) to start + k x stepNs (k = 1..count) on
// CLOCK_MONOTONIC and notes how late it woke each time, in microseconds. The
// runners' threads use a timer slack of 1 ns (RunnerTimerSlackNs); 0 keeps the
// system's default. The thread starts at construction, so it can run beside
// what it is compared with.
class BareSleeper {
public:
    static constexpr unsigned long RunnerTimerSlackNs = 1;

    BareSleeper(int count, std::int64_t stepNs, unsigned long slackNs)
        : thread_([this, count, stepNs, slackNs] { Run(count, stepNs, slackNs); })
    {
    }
    ~BareSleeper()
    {
        if (thread_.joinable())
            thread_.join();
    }
    BareSleeper(const BareSleeper &) = delete;
    BareSleeper &operator=(const BareSleeper &) = delete;

    // Waits for the last sleep.
    std::vector<double> LatenessUs()
    {
        if (thread_.joinable())
            thread_.join();
        return lateUs_;
    }

private:
    void Run(int count, std::int64_t stepNs, unsigned long slackNs)
    {
        if (slackNs)
            prctl(PR_SET_TIMERSLACK, slackNs, 0UL, 0UL, 0UL);
        lateUs_.reserve(static_cast<std::size_t>(count));
        const std::int64_t start = MonotonicNs();
        for (int k = 1; k <= count; ++k) {
            const std::int64_t due = start + std::int64_t { k } * stepNs;
            const timespec at { static_cast<time_t>(due / 1'000'000'000),
                static_cast<long>(due % 1'000'000'000) };
            // Interrupted by a signal: sleep on to the same instant.
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) != 0) { }
            lateUs_.push_back(static_cast<double>(MonotonicNs() - due) / 1e3);
        }
    }

    std::vector<double> lateUs_;
    std::thread thread_;
};

inline std::vector<double> BareSleepLatenessUs(int count, std::int64_t stepNs, unsigned long slackNs)
{
    return BareSleeper(count, stepNs, slackNs).LatenessUs();
}

// One line of lateness figures: count, median, p99, p99.9 and maximum.
inline void PrintLateness(const char *what, const std::vector<double> &lateUs)
{
    const Sample s(lateUs);
    std::printf("%-40s n=%5zu  median %8.1f us  p99 %8.1f us  p99.9 %8.1f us  max %8.1f us\n", what,
        s.Count(), s.Median(), s.Percentile(0.99), s.Percentile(0.999), s.Max());
}
