// Feeds arbitrary words to the parser of switch point changes, as the web
// API hands them over (words split at newlines), and checks what it
// promises: a verdict with a reason, a table of 1 to 255 indices of the
// same length in every channel, and a listing whose times read back as the
// points they show.

#include "swclock/core/PointEdit.h"
#include "swclock/core/SwClockFile.h"

#include <cstdint>
#include <cstdlib>

namespace {
// Two indices, one of them used on channel 1, so that set and clear reach a
// point, and clear can drop an index.
SwitchTable StartTable()
{
    SwitchTable table = FreshTable();
    for (auto &channel : table.Channels)
        channel.resize(2);
    table.Channels[0][0] = SwitchPoint { 0, 2, 8, 0, 0, 0, 2, 17, 0, 0 };
    return table;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text
        = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const PointChange change = ChangePoints(text.split(QLatin1Char('\n')), StartTable());
    if (!change.Problem.isEmpty() || !change.Refusal.isEmpty())
        return 0;
    const SwitchTable &table = change.Table;
    if (table.PointCount() < 1 || table.PointCount() > MaxPointCount)
        std::abort();
    for (const auto &channel : table.Channels) {
        if (static_cast<int>(channel.size()) != table.PointCount())
            std::abort();
    }
    for (const PointLine &line : DescribePoints(table)) {
        const SwitchPoint &point = table.Channels[static_cast<std::size_t>(line.Channel - 1)]
                                                 [static_cast<std::size_t>(line.Index - 1)];
        const auto on = ParsePointTime(line.On);
        const auto off = ParsePointTime(line.Off);
        if (!on || !off || !(*on == OnTimeOf(point)) || !(*off == OffTimeOf(point)))
            std::abort();
    }
    if (!(DecodeSwitchTim(EncodeSwitchTim(table)) == table))
        std::abort();
    return 0;
}
