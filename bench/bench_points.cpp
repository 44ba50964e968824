// zrl8 points on the largest table a file holds: 255 indices, every point of
// the eight channels in use (2,040 lines).
//   1. the listing as a user runs it: the built zrl8 started as a process,
//      wall time from start to exit, in ms;
//   2. the same listing in this process (read, decode, describe), in ms, so
//      that the start of the process can be told from the work itself;
//   3. a set of one point in this process (read, change, save), in ms.

#include "BenchSupport.h"
#include "swclock/core/PointEdit.h"
#include "swclock/core/SwClockFile.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

namespace {

constexpr int Runs = 30;

SwitchTable FullTable()
{
    SwitchTable table;
    for (int c = 0; c < ChannelCount; ++c) {
        auto &channel = table.Channels[static_cast<std::size_t>(c)];
        for (int k = 0; k < MaxPointCount; ++k) {
            const auto month = static_cast<std::uint16_t>(k % 13);
            const auto day = static_cast<std::uint16_t>(k % 8);
            const auto hour = static_cast<std::uint16_t>(k % 25);
            channel.push_back(SwitchPoint { month, day, hour, static_cast<std::uint16_t>(k % 60),
                static_cast<std::uint16_t>(c), month, day, hour, static_cast<std::uint16_t>((k + 1) % 60),
                0 });
        }
    }
    return table;
}

double SinceMs(std::int64_t startNs)
{
    return static_cast<double>(MonotonicNs() - startNs) / 1e6;
}

void PrintFigures(const char *what, const std::vector<double> &ms)
{
    const Sample sample(ms);
    std::printf("%-44s median %8.2f ms  p95 %8.2f ms  max %8.2f ms  (%zu runs)\n", what, sample.Median(),
        sample.Percentile(0.95), sample.Max(), sample.Count());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Switch.tim"));
    const SwitchTable table = FullTable();
    if (!SaveSwitchTimFile(file, table).isEmpty()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return 1;
    }

    std::vector<double> process;
    qsizetype lines = 0;
    for (int run = 0; run < Runs; ++run) {
        QProcess zrl8;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
        zrl8.setProcessEnvironment(env);
        zrl8.setWorkingDirectory(dir.path());
        const std::int64_t start = MonotonicNs();
        zrl8.start(QStringLiteral(ZRL8_RUNTIME_DIR "/zrl8"), { QStringLiteral("points") });
        if (!zrl8.waitForFinished(60'000) || zrl8.exitCode() != 0) {
            std::fprintf(stderr, "zrl8 points failed: %s\n", zrl8.readAllStandardError().constData());
            return 1;
        }
        process.push_back(SinceMs(start));
        lines = zrl8.readAllStandardOutput().count('\n');
    }

    std::vector<double> listing;
    std::vector<double> change;
    for (int run = 0; run < Runs; ++run) {
        std::int64_t start = MonotonicNs();
        const QString text = ShowPoints(DecodeSwitchTim(ReadSwitchTimFile(file).Bytes));
        listing.push_back(SinceMs(start));
        if (text.count(QLatin1Char('\n')) != lines)
            return 1;

        start = MonotonicNs();
        const PointChange changed
            = ChangePoints({ QStringLiteral("set"), QStringLiteral("8"), QStringLiteral("255"),
                               QStringLiteral("--on"), QStringLiteral("dec sat 23:00:00"),
                               QStringLiteral("--off"), QStringLiteral("dec sun 01:00:00") },
                DecodeSwitchTim(ReadSwitchTimFile(file).Bytes));
        if (!changed.Problem.isEmpty() || !SaveSwitchTimFile(file, changed.Table).isEmpty())
            return 1;
        change.push_back(SinceMs(start));
    }

    std::printf("zrl8 points, 255 indices x 8 channels (%lld lines listed)\n", static_cast<long long>(lines));
    PrintFigures("zrl8 points (process, start to exit)", process);
    PrintFigures("listing in process (read, decode, describe)", listing);
    PrintFigures("set of one point in process (read, save)", change);
    return 0;
}
