#include "cli/Verbs.h"

#include "cli/CliSupport.h"
#include "zrl8_version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <iterator>

namespace {

struct VerbRow {
    const char *name;
    const char *synopsis;
    const char *summary;
    const char *options; // lines of "  --option  text", may be empty
    int (*run)(const QStringList &);
};

constexpr char PortLine[] = "  --port lpt1|lpt2   the port to drive (default: the stored port setting)\n";

const VerbRow Verbs[] = {
    { "clock", "zrl8 clock [--port lpt1|lpt2] [--off-at-exit] [FILE]",
        "Run the switch clock from FILE (default: Switch.tim in the current directory) without a window, "
        "until\n"
        "stopped. The relays start in the state the schedule gives for now; a saved FILE is reloaded within "
        "2 s.",
        "  --off-at-exit      switch all relays off when stopped (default: leave them as they are)\n",
        RunClock },
    { "play", "zrl8 play [--port lpt1|lpt2] [--repeat] FILE.abl",
        "Play a program without a window; ends when it ends, or on SIGINT/SIGTERM with all relays off.",
        "  --repeat           start again with the first step after the last, until stopped\n", RunPlay },
    { "serve",
        "zrl8 serve --mqtt mqtt[s]://[USER@]HOST[:PORT] [--name NAME] [--clock [FILE]]\n"
        "                  [--mqtt-password-file FILE] [--mqtt-cafile FILE] [--port lpt1|lpt2]",
        "Switch the relays from an MQTT broker (topics zrl8/NAME/..., Home Assistant discovery), with --clock\n"
        "also by the switch clock from FILE. 'zrl8 clock [FILE] --mqtt URL' is the same as serve --clock.",
        "  --name NAME        the board's name in topics (default: the host name, cleaned to a-z 0-9 _ -)\n"
        "  --mqtt-password-file FILE  the broker password, first line of FILE (the user comes from the URL)\n"
        "  --mqtt-cafile FILE the certificate authority for mqtts:// (default: the system's)\n",
        RunServe },
    { "set", "zrl8 set [--port lpt1|lpt2] PATTERN",
        "Write one pattern and exit. PATTERN is decimal, 0x.. or 0b..; bit 0 is channel 1 (0b101 = channels "
        "1 and 3).",
        "", RunSet },
};

const VerbRow *FindVerb(const QString &name)
{
    for (const VerbRow &row : Verbs) {
        if (name == QLatin1String(row.name))
            return &row;
    }
    return nullptr;
}

void Print(std::FILE *to, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), to);
    std::fflush(to);
}

QString Usage()
{
    QString text = QStringLiteral("Usage: zrl8                 the desktop program\n");
    for (const VerbRow &row : Verbs)
        text += QStringLiteral("       %1\n").arg(QLatin1String(row.synopsis));
    text += QStringLiteral("       zrl8 --help | --version\n");
    return text;
}

QString Help()
{
    QString text = Usage() + QLatin1Char('\n');
    for (const VerbRow &row : Verbs)
        text += QStringLiteral("%1\n  %2\n%3\n")
                    .arg(QLatin1String(row.synopsis),
                        QString::fromLatin1(row.summary).replace(QLatin1Char('\n'), QStringLiteral("\n  ")),
                        QLatin1String(row.options));
    text += QStringLiteral(
        "Options of every verb:\n%1\n"
        "The verbs need no display. Each switching is logged on stderr: local time, pattern, channels on and "
        "off.\n"
        "Exit status: 0 done, 1 the job failed (a file, the port), 2 a wrong command line.\n"
        "Environment: ZRL8_PORT_DRIVER chooses the port driver (auto, ppdev, ioport, trace:PATH, none);\n"
        "ZRL8_LOCK_DIR the directory of the port locks (default /run/lock).\n")
                .arg(QLatin1String(PortLine));
    return text;
}

} // namespace

bool WantsVerb(int argc, char **)
{
    return argc > 1;
}

int UsageError(const QString &verb, const QString &problem)
{
    const VerbRow *row = FindVerb(verb);
    const QString prefix = row ? QStringLiteral("zrl8 %1: ").arg(verb) : QStringLiteral("zrl8: ");
    Print(stderr, prefix + problem + QLatin1Char('\n'));
    Print(stderr, row ? QStringLiteral("Usage: %1\n").arg(QLatin1String(row->synopsis)) : Usage());
    return ExitUsage;
}

int PrintVerbHelp(const QString &verb)
{
    const VerbRow *row = FindVerb(verb);
    if (!row)
        return ExitUsage;
    Print(stdout,
        QStringLiteral("Usage: %1\n%2\n\nOptions:\n%3%4")
            .arg(QLatin1String(row->synopsis), QLatin1String(row->summary), QLatin1String(row->options),
                QLatin1String(PortLine)));
    return ExitOk;
}

std::optional<int> ParseVerbArguments(
    QCommandLineParser &parser, const QString &verb, const QStringList &args)
{
    const QCommandLineOption help(
        { QStringLiteral("h"), QStringLiteral("help") }, QStringLiteral("this help"));
    parser.addOption(help);
    if (!parser.parse(QStringList { QStringLiteral("zrl8 ") + verb } + args))
        return UsageError(verb, parser.errorText());
    if (parser.isSet(help))
        return PrintVerbHelp(verb);
    return std::nullopt;
}

int RunVerb(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zrl8"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZRL8_VERSION));
    const QStringList args = QCoreApplication::arguments();
    const QString first = args.value(1);
    if (first == QLatin1String("--help") || first == QLatin1String("-h")) {
        if (args.size() != 2)
            return UsageError(QString(), QStringLiteral("--help takes no arguments"));
        Print(stdout, Help());
        return ExitOk;
    }
    if (first == QLatin1String("--version") || first == QLatin1String("-v")) {
        if (args.size() != 2)
            return UsageError(QString(), QStringLiteral("--version takes no arguments"));
        Print(stdout, QStringLiteral("zrl8 %1\n").arg(QLatin1String(ZRL8_VERSION)));
        return ExitOk;
    }
    const VerbRow *row = FindVerb(first);
    if (!row) {
        if (first.startsWith(QLatin1Char('-')))
            return UsageError(
                QString(), QStringLiteral("unknown option '%1'; a command comes first").arg(first));
        return UsageError(QString(), QStringLiteral("unknown command '%1'").arg(first));
    }
    // The switch clock with a broker is the serve service with its clock.
    if (row->run == RunClock) {
        const QStringList rest = args.mid(2);
        if (std::any_of(rest.begin(), rest.end(), [](const QString &arg) {
                return arg == QLatin1String("--mqtt") || arg.startsWith(QLatin1String("--mqtt="));
            }))
            return RunServe(QStringList { QStringLiteral("--clock") } + rest);
    }
    return row->run(args.mid(2));
}
