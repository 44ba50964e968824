/*
 * Parses one pattern, opens the port and writes the pattern to the outputs, then logs the result.
 * The steps run from cheap to lasting: arguments, pattern and port option are checked before the
 * port is opened, so a usage error leaves the relays alone. Usage errors and a port that does not
 * open return their own exit codes.
 */
#include "cli/ExitStatus.h"
#include "cli/PortOptions.h"
#include "cli/SwitchingLine.h"
#include "cli/VerbLog.h"
#include "cli/VerbPort.h"
#include "cli/Verbs.h"
#include "output/core/PatternText.h"
#include "output/core/PrinterPort.h"

#include <QCommandLineParser>

int RunSet(const QStringList &args)
{
    const QString verb = QStringLiteral("set");
    QCommandLineParser parser;
    AddPortOption(parser);
    parser.addPositionalArgument(QStringLiteral("PATTERN"), QStringLiteral("decimal, 0x.. or 0b.."));
    if (const auto done = ParseVerbArguments(parser, verb, args))
        return *done;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1)
        return UsageError(verb,
            positional.isEmpty() ? QStringLiteral("PATTERN is missing") : QStringLiteral("one PATTERN only"));
    // Anything outside Latin-1 becomes '?', which no pattern holds.
    const auto pattern = ParsePattern(positional.first().toLatin1());
    if (!pattern)
        return UsageError(verb,
            QStringLiteral("'%1' is not a pattern from 0 to 255 (decimal, 0x.. or 0b..)")
                .arg(positional.first()));
    QString error;
    if (!ApplyPortOption(parser, &error))
        return UsageError(verb, error);
    if (!OpenVerbPort(verb))
        return ExitFailure;
    WriteOutputs(*pattern);
    // What the port held before is unknown, so every channel is named; a
    // board with fewer relays gets only its own channels.
    const std::uint8_t mask = CurrentPortSelection().options.ChannelMask();
    // The complement within the mask serves as the state before, so no channel counts as
    // unchanged. Pattern 0x05 on four channels gives before 0x0a: on 1 3, off 2 4.
    const auto written = static_cast<std::uint8_t>(*pattern & mask);
    PrintError(SwitchingLine(LogTime(), QString(), static_cast<std::uint8_t>(~written & mask), written));
    return ExitOk;
}
