// What a switching costs the service for its history: 30,000 appends to the
// history file, so that the file is trimmed a dozen times on the way, in µs
// each (median, 99th percentile, worst: the worst is an append that starts a
// trim); and the load of a full file at start, in ms.

#include "BenchSupport.h"
#include "cli/SwitchHistory.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("history.log"));
    constexpr int Appends = 30'000;
    std::vector<double> appendUs;
    appendUs.reserve(Appends);
    {
        SwitchHistory history(file);
        history.Load();
        for (int i = 0; i < Appends; ++i) {
            const SwitchRecord record { QStringLiteral("2026-12-18 07:00:00.000"),
                static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i + 1), QStringLiteral("clock") };
            const std::int64_t start = MonotonicNs();
            history.Append(record);
            appendUs.push_back(double(MonotonicNs() - start) / 1000.0);
        }
    }
    int slow = 0;
    for (const double us : appendUs)
        slow += us > 1000 ? 1 : 0;
    std::printf("appends over 1 ms: %d\n", slow);
    std::printf("append: median %.1f us, p99 %.1f us, worst %.1f us (%d appends)\n", Median(appendUs),
        Percentile(appendUs, 0.99), *std::max_element(appendUs.begin(), appendUs.end()), Appends);
    std::vector<double> loadMs;
    for (int run = 0; run < 10; ++run) {
        SwitchHistory history(file);
        const std::int64_t start = MonotonicNs();
        history.Load();
        loadMs.push_back(double(MonotonicNs() - start) / 1e6);
    }
    std::printf("load of %d kept switchings: median %.1f ms\n", SwitchHistory::Kept, Median(loadMs));
    return 0;
}
