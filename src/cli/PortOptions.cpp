/*
 * Declares the port options, reads them into a PortChoice and puts that choice in force for the
 * process. Reading changes nothing outside the returned value, so ApplyPortOption applies either
 * the whole choice or, when one value is wrong, none of it.
 */
#include "cli/PortOptions.h"

#include "core/port/SmallPort.h"
#include "output/core/RegConfig.h"

#include <QCommandLineParser>

namespace {
const QString PortOption = QStringLiteral("port");
const QString DriverOption = QStringLiteral("driver");
const QString ActiveLowOption = QStringLiteral("active-low");
} // namespace

void AddPortOption(QCommandLineParser &parser)
{
    parser.addOption(QCommandLineOption(PortOption, QStringLiteral("lpt1 or lpt2"), QStringLiteral("PORT")));
    parser.addOption(
        QCommandLineOption(DriverOption, QStringLiteral("the port driver"), QStringLiteral("DRIVER")));
    parser.addOption(QCommandLineOption(ActiveLowOption, QStringLiteral("invert the byte")));
}

std::optional<PortChoice> ReadPortOptions(const QCommandLineParser &parser, QString *error)
{
    PortChoice choice;
    // An empty value is caught here, since it would otherwise count as a driver given on purpose.
    if (parser.isSet(DriverOption)) {
        const QString value = parser.value(DriverOption);
        // The reason names the string already.
        const std::string problem
            = value.isEmpty() ? std::string("driver \"\": empty") : DriverStringError(value.toStdString());
        if (!problem.empty()) {
            *error = QStringLiteral("--driver: %1").arg(QString::fromStdString(problem));
            return std::nullopt;
        }
        choice.driver = value.toStdString();
    }
    // Without the option the settings file decides.
    if (parser.isSet(ActiveLowOption))
        choice.activeLow = true;
    if (parser.isSet(PortOption)) {
        // Lowercased for the comparison, so LPT2 is taken as well and gives lptPort 1; the message
        // below quotes the word as it was typed.
        const QString value = parser.value(PortOption).toLower();
        if (value == QLatin1String("lpt1"))
            choice.lptPort = 0;
        else if (value == QLatin1String("lpt2"))
            choice.lptPort = 1;
        else {
            *error = QStringLiteral("--port takes lpt1 or lpt2, not '%1'").arg(parser.value(PortOption));
            return std::nullopt;
        }
    }
    return choice;
}

void ApplyPortChoice(const PortChoice &choice)
{
    // The choice has to be set before ReadConfig runs, because the setting is read under it.
    SetProcessPortChoice(choice);
    // The runners read the setting again when they are made, as the
    // desktop program's Play does; the choice keeps --port in force then.
    ReadConfig();
}

bool ApplyPortOption(const QCommandLineParser &parser, QString *error)
{
    const auto choice = ReadPortOptions(parser, error);
    if (!choice)
        return false;
    ApplyPortChoice(*choice);
    return true;
}
