/*
 * Words a switching for the log by comparing the two patterns bit by bit; bit 0 is channel 1.
 */
#include "cli/SwitchingLine.h"

#include "swclock/core/SwitchPoint.h"

#include <QStringList>

namespace {
QString Channels(std::uint8_t bits)
{
    QStringList list;
    for (int c = 0; c < ChannelCount; ++c) {
        // Bits 0x05 give "1 3".
        if (bits & (1u << c))
            list << QString::number(c + 1);
    }
    return list.join(QLatin1Char(' '));
}
} // namespace

QString SwitchingLine(const QString &when, const QString &what, std::uint8_t before, std::uint8_t after)
{
    QString line = when;
    if (!what.isEmpty())
        line += QLatin1Char(' ') + what;
    line += QStringLiteral(" 0x%1").arg(after, 2, 16, QLatin1Char('0'));
    // Before 0x03 and after 0x05 give on 0x04 and off 0x02, so the line ends in "0x05 on 3 off 2".
    const std::uint8_t on = after & ~before;
    const std::uint8_t off = before & ~after;
    if (on)
        line += QStringLiteral(" on ") + Channels(on);
    if (off)
        line += QStringLiteral(" off ") + Channels(off);
    if (!on && !off)
        line += QStringLiteral(" unchanged");
    return line;
}
