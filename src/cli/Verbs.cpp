/*
 * Dispatches the window-less commands of zrl8 and builds their help and error texts. One table
 * holds each verb's name, texts and function; the usage, the help and the dispatch all read it.
 * RunVerb sets up the process, answers --help and --version itself, finds the row for the first
 * argument and hands the remaining arguments to its function. The verb functions come back here
 * through ParseVerbArguments, which ends a run early on help or a wrong command line. After the
 * verb returns, the last pattern is waited for before the exit status is final.
 */
#include "cli/Verbs.h"

#include "cli/ExitStatus.h"
#include "cli/RepeatedOption.h"
#include "cli/SignalWatch.h"
#include "cli/VerbLog.h"
#include "cli/VerbPort.h"
#include "core/port/SmallPort.h"
#include "core/port/drivers/DriverTable.h"
#include "zrl8_version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace {

// One verb as the help and the dispatch see it. The texts are read as Latin-1. A summary has no
// newline at its end, while options that are not empty must end in one, because the next text is
// appended directly after them.
struct VerbRow {
    const char *name;
    const char *synopsis;
    const char *summary;
    const char *options; // lines of "  --option  text", may be empty
    int (*run)(const QStringList &);
    bool drivesPort = true; // takes the port options
};

// Kept apart from the rows because every verb with drivesPort set shows the same lines:
// PrintVerbHelp appends them to the verb's own options, and Help prints them once for all.
constexpr char PortLine[]
    = "  --port lpt1|lpt2   the port to drive (default: the stored port setting)\n"
      "  --driver DRIVER    the port driver, as ZRL8_PORT_DRIVER (outranks it and Options/Driver)\n"
      "  --active-low       invert the byte, for boards whose relays pull in on a low line\n";

// The drivers as the driver table has them; kinds in a row that share a
// description share a line.
QString DriverText()
{
    // One printed line; syntax may hold several kinds joined with commas, and its joined length is
    // what decides the column below.
    struct Line {
        std::string syntax;
        std::string description;
    };
    std::vector<Line> lines;
    for (const DriverKind &kind : DriverKinds()) {
        // Only the line before is compared, so the table's order is kept: kinds with equal
        // descriptions but another kind between them get separate lines. The test for empty must
        // come first, since back() needs an element.
        if (!lines.empty() && lines.back().description == kind.description)
            lines.back().syntax += ", " + kind.Syntax();
        else
            lines.push_back({ kind.Syntax(), kind.description });
    }
    // The descriptions stand in one column; those of syntaxes too long for it
    // in a second one, after the longest.
    constexpr std::size_t Column = 27;
    // The least space between a syntax and its description. With the column at 27, a syntax of 25
    // characters still fits (25 + 2 = 27), and one of 26 does not.
    constexpr std::size_t Gap = 2;
    // Stays 0 when every syntax fits, and is then never used. With syntaxes of 26 and 30
    // characters it ends as 32, and both their descriptions start there. This needs a pass of its
    // own, because the longest syntax must be known before the first line is written.
    std::size_t wide = 0;
    for (const Line &line : lines) {
        if (line.syntax.size() + Gap > Column)
            wide = std::max(wide, line.syntax.size() + Gap);
    }
    // The default comes from the driver table, so this text follows a change made there.
    QString text = QStringLiteral(
        "Drivers (--driver, ZRL8_PORT_DRIVER, or Options/Driver in the settings file; default %1):\n")
                       .arg(QLatin1String(DefaultDriverKind().name));
    for (const Line &line : lines) {
        // The same test as in the pass above; were the two to differ, a long syntax could be
        // padded to a width that leaves no gap before its description.
        const auto width = static_cast<int>(line.syntax.size() + Gap > Column ? wide : Column);
        text += QStringLiteral("  %1%2\n")
                    .arg(QString::fromStdString(line.syntax).leftJustified(width),
                        QString::fromStdString(line.description));
    }
    return text
        + QStringLiteral(
            "Without SERIAL, the one board of that kind is used; 'zrl8 boards' shows the serials.\n");
}

// The order here is the order in the usage and the help. A row that leaves out the last field
// drives the port, so a new verb that does not must say false, or its help offers port options.
// Line breaks inside a synopsis carry their own indentation; those in a summary do not, as Help
// adds it.
const VerbRow Verbs[] = {
    { "boards", "zrl8 boards",
        "List the relay boards this computer can see on USB (kind, serial, channels), one per line, and the\n"
        "--driver that reaches each. Modbus boards are not searched for.",
        "", RunBoards, false },
    { "clock", "zrl8 clock [PORT OPTIONS] [--off-at-exit] [FILE]",
        "Run the switch clock from FILE (default: Switch.tim in the current directory) without a window, "
        "until\n"
        "stopped. The relays start in the state the schedule gives for now; a saved FILE is reloaded within "
        "2 s.",
        "  --off-at-exit      switch all relays off when stopped (default: leave them as they are)\n",
        RunClock },
    { "extras",
        "zrl8 extras [FILE] [location LAT LON | sun CH[,CH...] --on TIME --off TIME [--days DAYS] [--months "
        "MONTHS]\n"
        "                  | holiday FROM TO CH[,CH...] [--like DAY] [--yearly] | random CH MINUTES\n"
        "                  | remove sun|holiday N | remove random CH | remove location]",
        "Show (numbered) or change the sun points, holidays and random shifts of the switch clock in FILE\n"
        "(default: Switch.tim), kept beside it in FILE.json. TIME is sunrise, sunset, dawn, dusk,\n"
        "nautical-dawn, nautical-dusk, astronomical-dawn or astronomical-dusk with an offset\n"
        "(sunset-15m, dawn+1h30m) or HH:MM:SS; a running clock picks up a change within 2 s.",
        "  location LAT LON   where the clock stands, in degrees (north and east positive)\n"
        "  sun CH             channel CH on at --on and off at --off, on --days (mon-fri, sat,sun) and\n"
        "                     --months (1-3,10-12); default every day; --on-earliest, --on-latest,\n"
        "                     --off-earliest, --off-latest HH:MM:SS hold an event's time within limits\n"
        "  holiday FROM TO CH channels CH stay off from FROM to TO (YYYY-MM-DD; MM-DD with --yearly),\n"
        "                     or follow the program of weekday --like (mon .. sun)\n"
        "  random CH MINUTES  move each switching of CH by up to MINUTES (0 to 30, 0 off) either way\n"
        "  remove sun|holiday N, remove random CH, remove location  N as 'zrl8 extras' numbers them\n",
        RunExtras, false },
    { "next", "zrl8 next [-n N] [--from \"YYYY-MM-DD HH:MM:SS\"] [FILE]",
        "Print the next N switchings (default 10) of the schedule in FILE (default: Switch.tim), one a "
        "line:\n"
        "local date and time, channel 1-8, on or off; in the order the switch clock makes them.",
        "  -n N               how many switchings (1 to 10000)\n"
        "  --from TIME        look ahead from TIME instead of now\n",
        RunNext, false },
    { "points",
        "zrl8 points [FILE] [add CH --on WHEN --off WHEN | set CH N --on WHEN --off WHEN | clear CH N]",
        "Show or change the switch points of the switch clock in FILE (default: Switch.tim), one a line.\n"
        "WHEN is one quoted word \"[MONTH] [DAY] HH:MM:SS\": MONTH jan..dec, DAY mon..sun, HH 00..23,\n"
        "each * for every one; "
        "month and day may be left out (every).\n"
        "N is the point as listed, shared by the eight channels; a running clock picks up a change within 2 "
        "s.",
        "  add CH             channel CH's first empty point; a new one for all channels when none is\n"
        "                     empty (at most 255); creates a missing FILE\n"
        "  set CH N           point N of channel CH; creates a missing FILE\n"
        "  clear CH N         empty it; a point empty on all eight channels goes, unless it is the only "
        "one\n",
        RunPoints, false },
    { "play", "zrl8 play [PORT OPTIONS] [--repeat] FILE.abl",
        "Play a program without a window; ends when it ends, or on SIGINT/SIGTERM with all relays off.",
        "  --repeat           start again with the first step after the last, until stopped\n", RunPlay },
    { "serve",
        "zrl8 serve --mqtt mqtt[s]://[USER@]HOST[:PORT] [--name NAME] [--clock [FILE]]\n"
        "                  [--mqtt-password-file FILE] [--mqtt-cafile FILE] [PORT OPTIONS]\n"
        "       zrl8 serve --http [ADDRESS:]PORT [--http-password-file FILE] [--http-cert FILE --http-key "
        "FILE]\n"
        "                  [--programs DIR] [--mqtt URL ...] [--clock [FILE]] [PORT OPTIONS]",
        "Switch the relays from an MQTT broker (topics zrl8/NAME/..., Home Assistant discovery), with "
        "--clock\n"
        "also by the switch clock from FILE. 'zrl8 clock [FILE] --mqtt URL' is the same as serve --clock.\n"
        "With --http, from a web page and its JSON API too (or instead of MQTT).",
        "  --name NAME        the board's name in topics (default: the host name, cleaned to a-z 0-9 _ -)\n"
        "  --mqtt-password-file FILE  the broker password, first line of FILE (the user comes from the URL)\n"
        "  --mqtt-cafile FILE the certificate authority for mqtts:// (default: the system's)\n"
        "  --http [ADDRESS:]PORT  a web page and JSON API on PORT (default address 127.0.0.1; --mqtt "
        "optional)\n"
        "  --http-password-file FILE  the login USER:PASSWORD, first line of FILE; needed off loopback\n"
        "  --http-cert FILE, --http-key FILE  serve HTTPS only, with this PEM certificate and key\n"
        "  --programs DIR     the .abl programs the page offers (default: the current directory)\n",
        RunServe },
    { "set", "zrl8 set [PORT OPTIONS] PATTERN",
        "Write one pattern and exit. PATTERN is decimal, 0x.. or 0b..; bit 0 is channel 1 (0b101 = channels "
        "1 and 3).",
        "", RunSet },
    { "sun", "zrl8 sun [FILE] [--date YYYY-MM-DD]",
        "Print the sun's events of today (or --date) at the location of the extras of FILE (default:\n"
        "Switch.tim), one a line in the order of the day: the event, and its local time or none where it\n"
        "does not happen that day (polar day or night).",
        "  --date DATE        the day, YYYY-MM-DD, instead of today\n", RunSun, false },
    { "week", "zrl8 week [--from DATE] [-o FILE.svg] [FILE]",
        "Draw the week of the schedule in FILE (default: Switch.tim) from DATE (default: today) as an SVG "
        "picture:\n"
        "a row per channel, a bar for every time it is on.",
        "  --from DATE        the first day, YYYY-MM-DD\n"
        "  -o FILE            write the picture to FILE (default: standard output)\n",
        RunWeek, false },
};

// Compares the whole name, case included, so abbreviations are not found. The result points into
// the static table and stays valid; it is null for an unknown or empty name, which callers must
// check.
const VerbRow *FindVerb(const QString &name)
{
    for (const VerbRow &row : Verbs) {
        if (name == QLatin1String(row.name))
            return &row;
    }
    return nullptr;
}

// Converts to the locale's encoding and writes by length. The flush puts the text out at once,
// even when stdout is a pipe or a file and would otherwise be buffered.
void Print(std::FILE *to, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), to);
    std::fflush(to);
}

QString Usage()
{
    QString text = QStringLiteral("Usage: zrl8                 the desktop program\n");
    // Seven spaces, as wide as "Usage: ", put every synopsis under the first one.
    for (const VerbRow &row : Verbs)
        text += QStringLiteral("       %1\n").arg(QLatin1String(row.synopsis));
    text += QStringLiteral("       zrl8 --help | --version\n");
    return text;
}

// The general help: the usage lines, then each verb in full, then what the verbs that drive the
// port share.
QString Help()
{
    QString text = Usage() + QLatin1Char('\n');
    // Later lines of a summary get the two spaces its first line has from the format. One blank
    // line follows each verb either way: empty options leave only the format's last newline, and
    // other options end in a newline of their own before it.
    for (const VerbRow &row : Verbs)
        text += QStringLiteral("%1\n  %2\n%3\n")
                    .arg(QLatin1String(row.synopsis),
                        QString::fromLatin1(row.summary).replace(QLatin1Char('\n'), QStringLiteral("\n  ")),
                        QLatin1String(row.options));
    // Both texts go in with one arg call, so a percent sign with a digit in the first would not be
    // taken for a place to fill with the second.
    text += QStringLiteral(
        "PORT OPTIONS of every verb that drives the port:\n%1\n%2\n"
        "The verbs need no display. Each switching is logged on stderr: local time, pattern, channels on and "
        "off.\n"
        "Exit status: 0 done, 1 the job failed (a file, the port), 2 a wrong command line.\n"
        "Board events (lost, back, another state read back) are logged on stderr as well.\n"
        "Environment: ZRL8_PORT_DRIVER chooses the port driver (see Drivers);\n"
        "ZRL8_LOCK_DIR the shared directory of the port locks in place of /run/zrl8 (used when writable,\n"
        "else $XDG_RUNTIME_DIR/zrl8, with the shared one looked in as well).\n")
                .arg(QLatin1String(PortLine), DriverText());
    return text;
}

} // namespace

// Counts arguments without looking at them: "zrl8" alone (argc 1) gives false, while "zrl8
// --version" or a misspelt verb (argc 2) gives true and is answered by RunVerb.
bool WantsVerb(int argc, char **)
{
    return argc > 1;
}

// A known verb gets its own synopsis, an empty or unknown one the whole usage list. The status is
// returned so that a caller can report and leave in one statement.
int UsageError(const QString &verb, const QString &problem)
{
    const VerbRow *row = FindVerb(verb);
    const QString prefix = row ? QStringLiteral("zrl8 %1: ").arg(verb) : QStringLiteral("zrl8: ");
    // A service's wrong command line reaches the journal as an error, the usage with it.
    const QString usage
        = row ? QStringLiteral("Usage: %1").arg(QLatin1String(row->synopsis)) : Usage().chopped(1);
    // The problem is joined on rather than passed through arg, so percent signs typed by the user
    // stay as they are. The general usage has lost its final newline above, so both forms end
    // alike.
    PrintError(prefix + problem + QLatin1Char('\n') + usage, LogPriority::Error);
    return ExitUsage;
}

// An unknown verb prints nothing and gives ExitUsage.
int PrintVerbHelp(const QString &verb)
{
    const VerbRow *row = FindVerb(verb);
    if (!row)
        return ExitUsage;
    // "set" has no options of its own but still gets the port lines, and so the heading below;
    // "boards" has neither, and its help ends after the summary.
    const QString options = QLatin1String(row->options) + QLatin1String(row->drivesPort ? PortLine : "");
    QString text
        = QStringLiteral("Usage: %1\n%2\n").arg(QLatin1String(row->synopsis), QLatin1String(row->summary));
    if (!options.isEmpty())
        text += QStringLiteral("\nOptions:\n") + options;
    if (row->drivesPort)
        text += QLatin1Char('\n') + DriverText();
    Print(stdout, text);
    return ExitOk;
}

// The verb must have added its own options to parser before this call, since parsing rejects those
// it does not know. When nothing is returned, parser holds the values and the verb goes on.
std::optional<int> ParseVerbArguments(
    QCommandLineParser &parser, const QString &verb, const QStringList &args)
{
    const QCommandLineOption help(
        { QStringLiteral("h"), QStringLiteral("help") }, QStringLiteral("this help"));
    parser.addOption(help);
    // The parser skips the first entry as the program's name, so one is put in front of args.
    // parse() is used because it reports an error to the caller, where process() would end the
    // program itself.
    if (!parser.parse(QStringList { QStringLiteral("zrl8 ") + verb } + args))
        return UsageError(verb, parser.errorText());
    if (const QString repeated = RepeatedOption(parser); !repeated.isEmpty())
        return UsageError(verb, QStringLiteral("%1 given more than once").arg(repeated));
    // Help comes last, so a command line with both --help and an unknown option is answered as
    // wrong.
    if (parser.isSet(help))
        return PrintVerbHelp(verb);
    return std::nullopt;
}

int RunVerb(int argc, char **argv)
{
    // A log read through a pipe that closed (`zrl8 clock 2>&1 | tee log`, tee
    // gone) is no reason to stop switching: a write there fails, and that is all.
    std::signal(SIGPIPE, SIG_IGN);
    // Installed before the application object, so that messages Qt writes while that is built take
    // the same way to stderr.
    InstallQtLogHandler();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zrl8"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZRL8_VERSION));
    const QStringList args = QCoreApplication::arguments();
    // value() gives an empty string where there is no such argument, so a bare call ends as an
    // unknown command instead of reading past the list.
    const QString first = args.value(1);
    if (first == QLatin1String("--help") || first == QLatin1String("-h")) {
        // Two entries are the program's name and the option itself; anything more is refused.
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
    QStringList rest = args.mid(2);
    // A copy, so that the switch to RunServe below leaves the row alone; the row still names the
    // verb as it was typed when the port is flushed.
    auto run = row->run;
    // The switch clock with a broker is the serve service with its clock.
    if (run == RunClock && std::any_of(rest.begin(), rest.end(), [](const QString &arg) {
            // Both spellings count, "--mqtt URL" and "--mqtt=URL". The equals sign in the prefix
            // keeps "--mqtt-cafile=FILE" from matching.
            return arg == QLatin1String("--mqtt") || arg.startsWith(QLatin1String("--mqtt="));
        })) {
        // In front, so that a FILE given first lands behind --clock: "clock Switch.tim --mqtt URL"
        // becomes "--clock Switch.tim --mqtt URL".
        rest.prepend(QStringLiteral("--clock"));
        run = RunServe;
    }
    int code = run(rest);
    // The last pattern must not die with the process on its way to a board;
    // a run stopped by a signal has done what was asked all the same.
    if (!FlushVerbPortAtEnd(QLatin1String(row->name)) && code == ExitOk && SignalWatch::Caught() == 0)
        code = ExitFailure;
    // Only after the flush, so that a board lost during that wait is still logged.
    SetPortEventHandler({});
    return code;
}
