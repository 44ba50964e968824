/*
 * Turns the arguments of one change into an edit of a clock's extras, and turns extras back into
 * text. ReadExtrasArguments sorts the words into positionals and options without knowing which
 * change they belong to; ApplyExtrasChange then takes the first positional as the change and
 * checks the rest against it. Each change checks everything before it writes, so one that is
 * turned down leaves the extras as they were. DescribeExtras numbers the entries from 1, the same
 * numbers that the remove change takes.
 */
#include "cli/ExtrasEdit.h"

#include "swclock/core/CalendarText.h"

#include <QLocale>
#include <QRandomGenerator>
#include <bit>
#include <cmath>

namespace {

// An option by its name without the dashes. Where takesValue is set, "--on=sunset" and "--on
// sunset" mean the same.
struct KnownOption {
    const char *name;
    bool takesValue;
};
// One list for all changes: a name found here is only known, and whether it goes with the change
// asked for is decided later in Apply.
constexpr KnownOption Options[] = {
    { "on", true },
    { "off", true },
    { "days", true },
    { "months", true },
    { "on-earliest", true },
    { "on-latest", true },
    { "off-earliest", true },
    { "off-latest", true },
    { "like", true },
    { "yearly", false },
};

// The command line, read by hand rather than by QCommandLineParser, which
// takes a negative longitude ("-74.006") for a bundle of short options.

std::optional<ExtrasArguments> ReadArgumentsImpl(const QStringList &args, QString *problem)
{
    ExtrasArguments result;
    bool onlyPositional = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        // A dash followed by a digit or a point is a negative number: "-74.006" and "-.5" stay
        // positional, while "-x" goes on to be looked up as an option.
        const bool number = arg.size() > 1 && arg[0] == QLatin1Char('-')
            && (arg[1].isDigit() || arg[1] == QLatin1Char('.'));
        if (onlyPositional || !arg.startsWith(QLatin1Char('-')) || number || arg == QLatin1String("-")) {
            result.positional << arg;
            continue;
        }
        // Only the first "--" is dropped; after it each word is positional, even one that looks
        // like an option or a second "--".
        if (arg == QLatin1String("--")) {
            onlyPositional = true;
            continue;
        }
        // Reading goes on after a request for help, so a mistake further along still returns a
        // problem instead of a result with help set.
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            result.help = true;
            continue;
        }
        // A word with a single dash leaves the name empty, which matches no known option, so it is
        // reported as unknown.
        QString name = arg.startsWith(QLatin1String("--")) ? arg.mid(2) : QString();
        QString value;
        bool hasValue = false;
        // Cut at the first equals sign, so the value may hold more of them. "--on=" counts as
        // having a value, an empty one, and does not take the next word.
        if (const qsizetype equals = name.indexOf(QLatin1Char('=')); equals >= 0) {
            value = name.mid(equals + 1);
            name.truncate(equals);
            hasValue = true;
        }
        const KnownOption *known = nullptr;
        for (const KnownOption &option : Options) {
            if (name == QLatin1String(option.name))
                known = &option;
        }
        if (!known) {
            *problem = QStringLiteral("Unknown option '%1'.").arg(arg);
            return std::nullopt;
        }
        // The key is the same for both spellings, so "--on=sunset --on dusk" is caught as a
        // repeat.
        const QString key = QStringLiteral("--") + name;
        if (result.options.count(key)) {
            *problem = QStringLiteral("%1 given more than once").arg(key);
            return std::nullopt;
        }
        if (known->takesValue && !hasValue) {
            if (i + 1 == args.size()) {
                *problem = QStringLiteral("Missing value after '%1'.").arg(arg);
                return std::nullopt;
            }
            // The next word is the value whatever it looks like: in "--on --off" the text "--off"
            // becomes the value of --on. Moving i on keeps it from being read again as an
            // argument.
            value = args[++i];
        } else if (!known->takesValue && hasValue) {
            *problem = QStringLiteral("%1 takes no value").arg(key);
            return std::nullopt;
        }
        // An option without a value is stored with an empty text; that its key is there is what
        // tells it was given.
        result.options[key] = value;
    }
    return result;
}

// Bit 0 is channel 1, so the mask 0x06 reads "channels 2,3".
QString ChannelsText(std::uint8_t channels)
{
    QStringList list;
    for (int channel = 0; channel < ChannelCount; ++channel) {
        if (channels & (1u << channel))
            list << QString::number(channel + 1);
    }
    return QLatin1String(list.size() == 1 ? "channel " : "channels ") + list.join(QLatin1Char(','));
}

// People count channels from 1, the code from 0: "3" gives 2, and "0" or a text that is no number
// gives nothing.
std::optional<int> ParseChannel(const QString &text)
{
    bool ok = false;
    const int channel = text.toInt(&ok);
    if (!ok || channel < 1 || channel > ChannelCount)
        return std::nullopt;
    return channel - 1;
}

// Gives a mask with one bit a channel: "2,3" sets bits 1 and 2, 0x06. A channel named twice sets
// the same bit again, and an empty part, as in "2,", makes the whole list invalid.
std::optional<std::uint8_t> ParseChannels(const QString &text)
{
    std::uint8_t channels = 0;
    for (const QString &part : text.split(QLatin1Char(','))) {
        const auto channel = ParseChannel(part);
        if (!channel)
            return std::nullopt;
        channels |= static_cast<std::uint8_t>(1u << *channel);
    }
    return channels;
}

QString ChannelsProblem(const QString &text)
{
    return QStringLiteral("'%1' are no channels 1 to %2 such as 2 or 2,3").arg(text).arg(ChannelCount);
}

// Both ends of the range are allowed. The comparison is negated on purpose: a "nan" parses as a
// number but compares false with everything, and is refused this way too.
std::optional<double> ParseDegrees(const QString &text, double limit)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !(std::abs(value) <= limit))
        return std::nullopt;
    return value;
}

// The change a command line asks for; a usage problem in *problem, a refusal
// that depends on the file in *refusal.

ExtrasChange Apply(const QString &what, const QStringList &rest, const std::map<QString, QString> &options,
    ClockExtras &extras)
{
    // Gives the complaint about the first option, in the order of the keys, that this change does
    // not take, or an empty text when all fit. With an empty list any option is refused: --like
    // with 'location' ends here.
    const auto allowOnly = [&](std::initializer_list<const char *> allowed) -> QString {
        for (const auto &[key, value] : options) {
            bool ok = false;
            for (const char *name : allowed)
                ok = ok || key == QLatin1String(name);
            if (!ok)
                return QStringLiteral("%1 does not go with '%2'").arg(key, what);
        }
        return QString();
    };
    // Counts the operands after the name of the change, so 'location' with two numbers has n = 2;
    // the branches rely on it before they index rest.
    const auto count = [&](qsizetype n, const char *shape) -> QString {
        if (rest.size() != n)
            return QStringLiteral("'%1' takes %2").arg(what, QLatin1String(shape));
        return QString();
    };
    // Keeps an option that was not given apart from one given with an empty text, which --yearly
    // depends on.
    const auto option = [&](const char *name) {
        const auto it = options.find(QLatin1String(name));
        return it == options.end() ? std::optional<QString>() : std::optional<QString>(it->second);
    };

    if (what == QLatin1String("location")) {
        if (QString p = allowOnly({}); !p.isEmpty())
            return { p, {} };
        if (QString p = count(2, "LAT LON"); !p.isEmpty())
            return { p, {} };
        const auto latitude = ParseDegrees(rest[0], 90);
        if (!latitude)
            return { QStringLiteral("latitude '%1' is no number from -90 to 90").arg(rest[0]), {} };
        const auto longitude = ParseDegrees(rest[1], 180);
        if (!longitude)
            return { QStringLiteral("longitude '%1' is no number from -180 to 180").arg(rest[1]), {} };
        // Written only when both numbers are good; it replaces a location set earlier, and sun
        // points already there stay.
        extras.Where = Location { *latitude, *longitude };
        return {};
    }
    if (what == QLatin1String("sun")) {
        if (QString p = allowOnly({ "--on", "--off", "--days", "--months", "--on-earliest", "--on-latest",
                "--off-earliest", "--off-latest" });
            !p.isEmpty())
            return { p, {} };
        if (QString p = count(1, "CH[,CH...]"); !p.isEmpty())
            return { p, {} };
        SunPoint point;
        const auto channels = ParseChannels(rest[0]);
        if (!channels)
            return { ChannelsProblem(rest[0]), {} };
        // Both times are required, and each is written into the point through the pointer paired
        // with its option. Either may be a sun event with an offset or a plain clock time.
        for (const auto &[name, out] :
            { std::pair { "--on", &point.On }, std::pair { "--off", &point.Off } }) {
            const auto text = option(name);
            if (!text)
                return { QStringLiteral("'sun' needs %1 EVENT|HH:MM:SS").arg(QLatin1String(name)), {} };
            const auto time = ParseSunTime(*text);
            if (!time)
                return { QStringLiteral(
                             "%1 '%2' is no time: sunrise, sunset, dawn, dusk, nautical-dawn, "
                             "nautical-dusk, astronomical-dawn or astronomical-dusk with an offset "
                             "such as -15m or +1h30m, or HH:MM:SS")
                             .arg(QLatin1String(name), *text),
                    {} };
            *out = *time;
        }
        // The limits are optional, and one left out stays as SunPoint has it. They are read with
        // the parser for sun times, so a result that names an event has to be refused here: a
        // limit is a fixed time of day.
        for (const auto &[name, out] : { std::pair { "--on-earliest", &point.OnLimit.Earliest },
                 std::pair { "--on-latest", &point.OnLimit.Latest },
                 std::pair { "--off-earliest", &point.OffLimit.Earliest },
                 std::pair { "--off-latest", &point.OffLimit.Latest } }) {
            const auto text = option(name);
            if (!text)
                continue;
            const auto time = ParseSunTime(*text);
            if (!time || time->Event)
                return { QStringLiteral("%1 '%2' is no clock time HH:MM:SS").arg(QLatin1String(name), *text),
                    {} };
            *out = time->Seconds;
        }
        // Needs the times and the limits both read, since it judges each time together with its
        // own limits.
        for (const bool on : { true, false }) {
            const QString problem = SunLimitProblem(
                on ? point.On : point.Off, on ? point.OnLimit : point.OffLimit, on ? "on" : "off");
            if (!problem.isEmpty())
                return { problem, {} };
        }
        // Without --days or --months the point keeps the weekdays and months a new SunPoint starts
        // with.
        if (const auto days = option("--days")) {
            const auto weekdays = ParseWeekdays(*days);
            if (!weekdays)
                return { QStringLiteral("--days '%1' are no days of the week such as mon-fri or sat,sun")
                             .arg(*days),
                    {} };
            point.Weekdays = *weekdays;
        }
        if (const auto months = option("--months")) {
            const auto parsed = ParseMonths(*months);
            if (!parsed)
                return { QStringLiteral("--months '%1' are no months such as 1-3,10-12").arg(*months), {} };
            point.Months = *parsed;
        }
        // From here on the answer depends on the extras and goes into the second member. Mistakes
        // in the command line itself have been reported by now. This check, with the one in
        // 'remove location', keeps sun points from being without a location.
        if (!extras.Where)
            return { {},
                QStringLiteral(
                    "sun points need a location; set it first with 'zrl8 extras location LAT LON'") };
        // A point a channel: each can then be removed, or limited, on its own.
        const auto added = static_cast<std::size_t>(std::popcount(*channels));
        // The whole number is checked before the first point is added: a change naming three
        // channels adds three points or none.
        if (extras.Sun.size() + added > MaxSunPoints)
            return { {},
                QStringLiteral("there would be more than %1 sun points, the most there can be")
                    .arg(MaxSunPoints) };
        // The points differ in their channel only: the mask 0x06 adds one for index 1 and one for
        // index 2, in that order.
        for (int channel = 0; channel < ChannelCount; ++channel) {
            if (!(*channels & (1u << channel)))
                continue;
            point.Channel = channel;
            extras.Sun.push_back(point);
        }
        return {};
    }
    if (what == QLatin1String("holiday")) {
        if (QString p = allowOnly({ "--like", "--yearly" }); !p.isEmpty())
            return { p, {} };
        if (QString p = count(3, "FROM TO CH[,CH...]"); !p.isEmpty())
            return { p, {} };
        Holiday holiday;
        // Has to be known before the dates are read, because it decides whether they carry a year.
        holiday.Yearly = option("--yearly").has_value();
        const char *shape = holiday.Yearly ? "MM-DD" : "YYYY-MM-DD";
        for (const auto &[text, out] :
            { std::pair { rest[0], &holiday.From }, std::pair { rest[1], &holiday.To } }) {
            const auto date = ParseHolidayDate(text, holiday.Yearly);
            if (!date)
                return { QStringLiteral("'%1' is no date %2").arg(text, QLatin1String(shape)), {} };
            *out = *date;
        }
        if (EndsBeforeStart(holiday))
            return { QStringLiteral("the period ends before it starts"), {} };
        const auto channels = ParseChannels(rest[2]);
        if (!channels)
            return { ChannelsProblem(rest[2]), {} };
        holiday.Channels = *channels;
        // Without --like the member keeps its initial value; DescribeExtras shows a Like of 0 as
        // "off".
        if (const auto like = option("--like")) {
            const auto weekday = ParseWeekdayName(*like);
            if (!weekday)
                return { QStringLiteral("--like '%1' is no day of the week mon, tue .. sun").arg(*like), {} };
            holiday.Like = *weekday;
        }
        // One holiday is about to be added, so a list already at the maximum is full.
        if (extras.Holidays.size() >= MaxHolidays)
            return { {},
                QStringLiteral("there are %1 holidays already, the most there can be").arg(MaxHolidays) };
        extras.Holidays.push_back(holiday);
        return {};
    }
    if (what == QLatin1String("random")) {
        if (QString p = allowOnly({}); !p.isEmpty())
            return { p, {} };
        if (QString p = count(2, "CH MINUTES"); !p.isEmpty())
            return { p, {} };
        const auto channel = ParseChannel(rest[0]);
        if (!channel)
            return { QStringLiteral("'%1' is no channel 1 to %2").arg(rest[0]).arg(ChannelCount), {} };
        bool ok = false;
        const int minutes = rest[1].toInt(&ok);
        if (!ok || minutes < 0 || minutes > MaxRandomMinutes)
            return { QStringLiteral("'%1' is no number of minutes from 0 to %2")
                         .arg(rest[1])
                         .arg(MaxRandomMinutes),
                {} };
        // 0 minutes takes the shift away and leaves the seed alone. A seed is drawn only for a
        // real shift while there is none; as 0 stands for no seed, a drawn 0 is drawn again.
        extras.RandomMinutes[static_cast<std::size_t>(*channel)] = minutes;
        // The shifts of an installation stay its own from the first on.
        while (minutes != 0 && extras.Seed == 0)
            extras.Seed = QRandomGenerator::system()->generate64();
        return {};
    }
    if (what == QLatin1String("remove")) {
        if (QString p = allowOnly({}); !p.isEmpty())
            return { p, {} };
        // Empty when nothing follows 'remove'; it then matches no kind and gets the usage answer
        // below.
        const QString kind = rest.value(0);
        if (kind == QLatin1String("location")) {
            if (QString p = count(1, "sun N, holiday N, random CH or location"); !p.isEmpty())
                return { p, {} };
            // The counterpart of the check in 'sun': the location cannot go while a sun point
            // still depends on it.
            if (!extras.Sun.empty())
                return { {}, QStringLiteral("the sun points need the location; remove them first") };
            extras.Where.reset();
            return {};
        }
        if (kind == QLatin1String("random")) {
            if (QString p = count(2, "sun N, holiday N, random CH or location"); !p.isEmpty())
                return { p, {} };
            const auto channel = ParseChannel(rest[1]);
            if (!channel)
                return { QStringLiteral("'%1' is no channel 1 to %2").arg(rest[1]).arg(ChannelCount), {} };
            // A reference, so that setting it to 0 changes the extras themselves. A channel
            // without a shift is refused, so a mistyped number does not pass as done.
            int &minutes = extras.RandomMinutes[static_cast<std::size_t>(*channel)];
            if (minutes == 0)
                return { QStringLiteral("channel %1 has no random shift").arg(*channel + 1), {} };
            minutes = 0;
            return {};
        }
        if (kind != QLatin1String("sun") && kind != QLatin1String("holiday"))
            return { QStringLiteral("'remove' takes sun N, holiday N, random CH or location"), {} };
        if (QString p = count(2, "sun N, holiday N, random CH or location"); !p.isEmpty())
            return { p, {} };
        bool ok = false;
        const qsizetype n = rest[1].toLongLong(&ok);
        const qsizetype size = static_cast<qsizetype>(
            kind == QLatin1String("sun") ? extras.Sun.size() : extras.Holidays.size());
        // The numbers are those DescribeExtras shows, from 1. Removing number 2 of 3 erases index
        // 1, and the former number 3 becomes number 2, so numbers listed before a removal may no
        // longer fit after it.
        if (!ok || n < 1 || n > size)
            return { QStringLiteral("there is no %1 %2 ('zrl8 extras' numbers them)").arg(kind, rest[1]),
                {} };
        if (kind == QLatin1String("sun"))
            extras.Sun.erase(extras.Sun.begin() + (n - 1));
        else
            extras.Holidays.erase(extras.Holidays.begin() + (n - 1));
        return {};
    }
    return { QStringLiteral("unknown change '%1'; location, sun, holiday, random or remove").arg(what), {} };
}

// Each part brings its own leading space, so a time without limits is followed by nothing extra in
// the line.
QString LimitText(const SunLimit &limit)
{
    QString text;
    if (limit.Earliest)
        text += QStringLiteral(" not before ") + FormatSunTime(SunTime::Clock(*limit.Earliest));
    if (limit.Latest)
        text += QStringLiteral(" not after ") + FormatSunTime(SunTime::Clock(*limit.Latest));
    return text;
}

} // namespace

std::optional<ExtrasArguments> ReadExtrasArguments(const QStringList &args, QString *problem)
{
    return ReadArgumentsImpl(args, problem);
}

// Takes the first positional off as the name of the change; Apply sees only the operands after it.
// The help flag is not looked at here.
ExtrasChange ApplyExtrasChange(const ExtrasArguments &arguments, ClockExtras &extras)
{
    if (arguments.positional.isEmpty())
        return { QStringLiteral("which change: location, sun, holiday, random or remove"), {} };
    return Apply(arguments.positional[0], arguments.positional.mid(1), arguments.options, extras);
}

// Pairs each line of text with the arguments that would remove its entry, in the form
// ApplyExtrasChange takes as positionals. The order is location, sun points, holidays, random
// shifts.
std::vector<ExtrasLine> DescribeExtras(const ClockExtras &extras)
{
    std::vector<ExtrasLine> lines;
    const auto number = [](std::size_t i) { return QString::number(i + 1); };
    // The shortest form that reads back as the same number is used, so a location can be entered
    // again without loss. While sun points exist the removal is left empty, since 'remove
    // location' would be refused.
    if (extras.Where)
        lines.push_back(
            { QStringLiteral("location %1 %2")
                    .arg(QString::number(extras.Where->Latitude, 'g', QLocale::FloatingPointShortest),
                        QString::number(extras.Where->Longitude, 'g', QLocale::FloatingPointShortest)),
                extras.Sun.empty() ? QStringList { QStringLiteral("remove"), QStringLiteral("location") }
                                   : QStringList() });
    for (std::size_t i = 0; i < extras.Sun.size(); ++i) {
        const SunPoint &point = extras.Sun[i];
        QString text = QStringLiteral("sun %1: channel %2 on %3%4 off %5%6")
                           .arg(i + 1)
                           .arg(point.Channel + 1)
                           .arg(FormatSunTime(point.On), LimitText(point.OnLimit), FormatSunTime(point.Off),
                               LimitText(point.OffLimit));
        // Weekdays and months are shown only where they narrow the point down; a point for all of
        // them has a shorter line.
        if (point.Weekdays != AllWeekdays)
            text += QLatin1Char(' ') + FormatWeekdays(point.Weekdays);
        if (point.Months != AllMonths)
            text += QStringLiteral(" months ") + FormatMonths(point.Months);
        lines.push_back({ text, { QStringLiteral("remove"), QStringLiteral("sun"), number(i) } });
    }
    for (std::size_t i = 0; i < extras.Holidays.size(); ++i) {
        const Holiday &holiday = extras.Holidays[i];
        lines.push_back(
            { QStringLiteral("holiday %1: %2 to %3%4 %5 %6")
                    .arg(i + 1)
                    .arg(FormatHolidayDate(holiday.From), FormatHolidayDate(holiday.To),
                        QLatin1String(holiday.Yearly ? " yearly" : ""), ChannelsText(holiday.Channels),
                        holiday.Like == 0 ? QStringLiteral("off")
                                          : QStringLiteral("like ") + WeekdayName(holiday.Like)),
                { QStringLiteral("remove"), QStringLiteral("holiday"), number(i) } });
    }
    // Shifts are removed by channel and not by position, so the last argument is the channel
    // number even when channels before it have no shift.
    for (int channel = 0; channel < ChannelCount; ++channel) {
        if (const int minutes = extras.RandomMinutes[static_cast<std::size_t>(channel)]; minutes != 0)
            lines.push_back(
                { QStringLiteral("random: channel %1 by up to %2 min").arg(channel + 1).arg(minutes),
                    { QStringLiteral("remove"), QStringLiteral("random"), QString::number(channel + 1) } });
    }
    return lines;
}

// One line an entry, each ended by a newline; without any entry the text says so, so the output is
// not blank.
QString ShowExtras(const ClockExtras &extras)
{
    QString text;
    for (const ExtrasLine &line : DescribeExtras(extras))
        text += line.text + QLatin1Char('\n');
    return text.isEmpty() ? QStringLiteral("no extras\n") : text;
}
