/*
 * Prints one line for each relay board that ListBoards finds, or a hint when it finds none, and
 * returns ExitOk in both cases. The verb takes no positional argument; one given ends in a usage
 * error before the search for boards. The whole text is gathered first and then written to stdout
 * in one go, in the local encoding.
 */
#include "cli/ExitStatus.h"
#include "cli/Verbs.h"
#include "core/port/SmallPort.h"
#include "core/port/drivers/DriverTable.h"

#include <QCommandLineParser>
#include <cstdio>

int RunBoards(const QStringList &args)
{
    const QString verb = QStringLiteral("boards");
    QCommandLineParser parser;
    // A value here means the call is settled already, so it becomes the verb's own status.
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
    if (boards.empty()) {
        // The boards that cannot be searched for are reached by naming them.
        QStringList named;
        // Kinds with a list function have been searched already, so only board kinds without one
        // are worth naming.
        for (const DriverKind &kind : DriverKinds()) {
            if (kind.output == OutputKind::Board && !kind.list)
                named << QString::fromStdString(kind.ShortSyntax());
        }
        text = QStringLiteral(
            "No relay board found on USB. Modbus boards are not searched for: use --driver %1.\n")
                   .arg(named.join(QStringLiteral(" or ")));
    }
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fflush(stdout);
    return ExitOk;
}
