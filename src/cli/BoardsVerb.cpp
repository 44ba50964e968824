#include "cli/CliSupport.h"
#include "cli/Verbs.h"
#include "core/port/SmallPort.h"

#include <QCommandLineParser>
#include <cstdio>

int RunBoards(const QStringList &args)
{
    const QString verb = QStringLiteral("boards");
    QCommandLineParser parser;
    if (const auto done = ParseVerbArguments(parser, verb, args))
        return *done;
    if (!parser.positionalArguments().isEmpty())
        return UsageError(
            verb, QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));

    QString text;
    const std::vector<BoardInfo> boards = ListBoards();
    for (const BoardInfo &board : boards) {
        const QString kind = QString::fromStdString(board.kind);
        const QString serial = QString::fromStdString(board.serial);
        // The driver string is what a user copies into --driver.
        const QString driver = serial.isEmpty() ? kind : kind + QLatin1Char(':') + serial;
        text += QStringLiteral("%1 %2 %3 channels --driver %4\n")
                    .arg(kind, -9)
                    .arg(serial.isEmpty() ? QStringLiteral("(no serial)") : serial, -16)
                    .arg(board.channels)
                    .arg(driver);
    }
    if (boards.empty())
        text = QStringLiteral("No relay board found on USB. Modbus boards are not searched for: use --driver "
                              "modbus-tcp:HOST or modbus-rtu:DEVICE.\n");
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fflush(stdout);
    return ExitOk;
}
