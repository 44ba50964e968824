#include "swclock/core/ClockExtras.h"

#include "core/ReadLimited.h"
#include "core/SaveFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <functional>
#include <sys/stat.h>

namespace {

struct EventName {
    SunTime::Kind kind;
    const char *name;
};
constexpr EventName EventNames[] = {
    { SunTime::Kind::Sunrise, "sunrise" },
    { SunTime::Kind::Sunset, "sunset" },
    { SunTime::Kind::Dawn, "dawn" },
    { SunTime::Kind::Dusk, "dusk" },
    { SunTime::Kind::NauticalDawn, "nautical-dawn" },
    { SunTime::Kind::NauticalDusk, "nautical-dusk" },
    { SunTime::Kind::AstronomicalDawn, "astronomical-dawn" },
    { SunTime::Kind::AstronomicalDusk, "astronomical-dusk" },
};

// The limits' keys in the file, in the order it is written.
struct LimitField {
    const char *key;
    bool on;
    bool earliest;
};
constexpr LimitField LimitFields[] = {
    { "on-earliest", true, true },
    { "on-latest", true, false },
    { "off-earliest", false, true },
    { "off-latest", false, false },
};

// In the order people write a week: Monday first. The number is WeekdayOf's.
struct DayName {
    int weekday;
    const char *name;
};
constexpr DayName DayNames[] = {
    { 2, "mon" },
    { 3, "tue" },
    { 4, "wed" },
    { 5, "thu" },
    { 6, "fri" },
    { 7, "sat" },
    { 1, "sun" },
};

std::optional<int> ParseDigits(QStringView text, int maxLength)
{
    if (text.isEmpty() || text.size() > maxLength)
        return std::nullopt;
    int value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

// "1h30m", "45s", "2h": each unit at most once, in this order.
std::optional<int> ParseDuration(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    int total = 0;
    qsizetype at = 0;
    const char units[] = { 'h', 'm', 's' };
    const int unitSeconds[] = { 3600, 60, 1 };
    std::size_t next = 0;
    while (at < text.size()) {
        qsizetype end = at;
        while (end < text.size() && text[end].isDigit())
            ++end;
        if (end == at || end == text.size())
            return std::nullopt;
        const auto value = ParseDigits(text.sliced(at, end - at), 5);
        if (!value)
            return std::nullopt;
        while (next < std::size(units) && text[end] != QLatin1Char(units[next]))
            ++next;
        if (next == std::size(units))
            return std::nullopt;
        total += *value * unitSeconds[next];
        if (total > MaxSunOffset)
            return std::nullopt;
        ++next;
        at = end + 1;
    }
    return total;
}

QString FormatDuration(int seconds)
{
    QString text;
    if (seconds >= 3600)
        text += QStringLiteral("%1h").arg(seconds / 3600);
    if (seconds % 3600 >= 60)
        text += QStringLiteral("%1m").arg(seconds % 3600 / 60);
    if (seconds % 60 != 0)
        text += QStringLiteral("%1s").arg(seconds % 60);
    return text;
}

// A set of up to 12 members as "a-c,e": names[i] is member i in the order
// written, bit[i] its bit. Runs of three or more become ranges.
template <std::size_t N>
QString FormatSet(unsigned bits, const std::array<QString, N> &names, const std::array<int, N> &bit)
{
    QStringList parts;
    std::size_t i = 0;
    while (i < N) {
        if (!(bits & (1u << bit[i]))) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end + 1 < N && (bits & (1u << bit[end + 1])))
            ++end;
        if (end - i >= 2) {
            parts << names[i] + QLatin1Char('-') + names[end];
        } else {
            for (std::size_t k = i; k <= end; ++k)
                parts << names[k];
        }
        i = end + 1;
    }
    return parts.join(QLatin1Char(','));
}

// The inverse: member(text) gives the index in the written order or nothing.
template <std::size_t N, typename Member>
std::optional<unsigned> ParseSet(QStringView text, const std::array<int, N> &bit, Member member)
{
    if (text.isEmpty())
        return std::nullopt;
    unsigned bits = 0;
    for (const QStringView part : text.split(QLatin1Char(','))) {
        const qsizetype dash = part.indexOf(QLatin1Char('-'));
        const auto first = member(dash < 0 ? part : part.first(dash));
        const auto last = dash < 0 ? first : member(part.sliced(dash + 1));
        if (!first || !last)
            return std::nullopt;
        for (std::size_t i = *first;; i = (i + 1) % N) {
            bits |= 1u << bit[i];
            if (i == *last)
                break;
        }
    }
    return bits;
}

std::array<QString, 7> WeekdayTexts()
{
    std::array<QString, 7> names;
    for (std::size_t i = 0; i < names.size(); ++i)
        names[i] = QLatin1String(DayNames[i].name);
    return names;
}

constexpr std::array<int, 7> WeekdayBits { 1, 2, 3, 4, 5, 6, 0 };
constexpr std::array<int, 12> MonthBits { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };

int DaysIn(int year, int month)
{
    // A yearly date (year 0) may be 29 February.
    if (month == 2 && (year == 0 || LeapYear(static_cast<std::uint16_t>(year))))
        return 29;
    return MonthLengths[static_cast<std::size_t>(month - 1)];
}

// The file is written by hand as often as by the program, so it is laid out
// by hand too: a fixed order of keys and one item a line, which
// QJsonDocument's sorted keys and four-space indent would not give.
QString Quoted(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.sliced(1, array.size() - 2));
}

QString Number(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString Field(const char *key, const QString &value)
{
    return QStringLiteral("\"%1\": %2").arg(QLatin1String(key), value);
}

QString ChannelList(std::uint8_t channels)
{
    QStringList list;
    for (int channel = 0; channel < ChannelCount; ++channel) {
        if (channels & (1u << channel))
            list << QString::number(channel + 1);
    }
    return QLatin1Char('[') + list.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString Items(const QStringList &items)
{
    return QStringLiteral("[\n    ") + items.join(QStringLiteral(",\n    ")) + QStringLiteral("\n  ]");
}

// Reading: every check names what is wrong; where adds the place.
class Reader {
public:
    explicit Reader(QString *why)
        : why_(why)
    {
    }

    bool Fail(const QString &where, const QString &what)
    {
        if (why_)
            *why_ = where.isEmpty() ? what : where + QStringLiteral(": ") + what;
        return false;
    }

    bool OnlyKnown(const QJsonObject &object, std::initializer_list<const char *> keys, const QString &where)
    {
        for (auto it = object.begin(); it != object.end(); ++it) {
            bool known = false;
            for (const char *key : keys)
                known = known || it.key() == QLatin1String(key);
            if (!known)
                return Fail(where, QStringLiteral("unknown field \"%1\"").arg(it.key()));
        }
        return true;
    }

    bool Integer(
        const QJsonValue &value, const QString &name, int low, int high, const QString &where, int &out)
    {
        if (!value.isDouble())
            return Fail(where, QStringLiteral("\"%1\" is no number").arg(name));
        const double number = value.toDouble();
        if (number != std::floor(number))
            return Fail(where, QStringLiteral("%1 %2 is no whole number").arg(name, Number(number)));
        if (number < low || number > high)
            return Fail(where,
                QStringLiteral("%1 %2 is outside %3..%4").arg(name, Number(number)).arg(low).arg(high));
        out = static_cast<int>(number);
        return true;
    }

    bool Text(const QJsonValue &value, const QString &name, const QString &where, QString &out)
    {
        if (!value.isString())
            return Fail(where, QStringLiteral("\"%1\" is no text").arg(name));
        out = value.toString();
        return true;
    }

    // The text of a field of object. Without present the field must be
    // there; with it, a missing field is no error and *present says so.
    bool TextField(const QJsonObject &object, const char *key, const QString &where, QString &out,
        bool *present = nullptr)
    {
        const QString name = QLatin1String(key);
        const bool there = object.contains(name);
        if (present)
            *present = there;
        if (!there)
            return present ? true : Fail(where, QStringLiteral("no \"%1\"").arg(name));
        return Text(object.value(name), name, where, out);
    }

    // Calls read for each object of the list in value; where names the item
    // as the messages do ("sun point 2").
    bool ReadObjects(const QJsonValue &value, const QString &list, qsizetype most, const QString &many,
        const QString &item, const std::function<bool(const QJsonObject &, const QString &)> &read)
    {
        if (!value.isArray())
            return Fail(list, QStringLiteral("not a list"));
        const QJsonArray array = value.toArray();
        if (array.size() > most)
            return Fail(QString(), QStringLiteral("more than %1 %2").arg(most).arg(many));
        for (qsizetype i = 0; i < array.size(); ++i) {
            const QString where = QStringLiteral("%1 %2").arg(item).arg(i + 1);
            if (!array[i].isObject())
                return Fail(where, QStringLiteral("not an object"));
            if (!read(array[i].toObject(), where))
                return false;
        }
        return true;
    }

    bool Channel(const QJsonValue &value, const QString &where, int &out)
    {
        if (!Integer(value, QStringLiteral("channel"), 1, ChannelCount, where, out))
            return false;
        --out;
        return true;
    }

    bool ReadLocation(const QJsonValue &value, ClockExtras &extras)
    {
        const QString where = QStringLiteral("location");
        if (!value.isObject())
            return Fail(where, QStringLiteral("not an object"));
        const QJsonObject object = value.toObject();
        if (!OnlyKnown(object, { "latitude", "longitude" }, where))
            return false;
        Location location;
        struct Degree {
            const char *name;
            double limit;
            double *out;
        };
        for (const Degree &degree : { Degree { "latitude", 90, &location.Latitude },
                 Degree { "longitude", 180, &location.Longitude } }) {
            const QString name = QLatin1String(degree.name);
            if (!object.contains(name))
                return Fail(where, QStringLiteral("no \"%1\"").arg(name));
            const QJsonValue v = object.value(name);
            if (!v.isDouble())
                return Fail(where, QStringLiteral("\"%1\" is no number").arg(name));
            const double number = v.toDouble();
            if (!(std::abs(number) <= degree.limit))
                return Fail(where,
                    QStringLiteral("%1 %2 is outside -%3..%3").arg(name, Number(number)).arg(degree.limit));
            *degree.out = number;
        }
        extras.Where = location;
        return true;
    }

    bool ReadSunTime(const QJsonObject &object, const char *key, const QString &where, SunTime &out)
    {
        QString text;
        if (!TextField(object, key, where, text))
            return false;
        const auto time = ParseSunTime(text);
        if (!time)
            return Fail(where, QStringLiteral("%1 is no time").arg(Quoted(text)));
        out = *time;
        return true;
    }

    // The four limits, each a clock time, and each where its end allows it.
    bool ReadLimits(const QJsonObject &object, const QString &where, SunPoint &point)
    {
        for (const LimitField &field : LimitFields) {
            QString text;
            bool present = false;
            if (!TextField(object, field.key, where, text, &present))
                return false;
            if (!present)
                continue;
            const auto time = ParseSunTime(text);
            if (!time || time->What != SunTime::Kind::Clock)
                return Fail(where,
                    QStringLiteral("\"%1\" %2 is no clock time HH:MM:SS")
                        .arg(QLatin1String(field.key), Quoted(text)));
            SunLimit &limit = field.on ? point.OnLimit : point.OffLimit;
            (field.earliest ? limit.Earliest : limit.Latest) = time->Seconds;
        }
        for (const bool on : { true, false }) {
            const QString problem = SunLimitProblem(
                on ? point.On : point.Off, on ? point.OnLimit : point.OffLimit, on ? "on" : "off");
            if (!problem.isEmpty())
                return Fail(where, problem);
        }
        return true;
    }

    bool ReadSun(const QJsonValue &value, ClockExtras &extras)
    {
        return ReadObjects(value, QStringLiteral("sun"), MaxSunPoints, QStringLiteral("sun points"),
            QStringLiteral("sun point"), [&](const QJsonObject &object, const QString &where) {
                if (!OnlyKnown(object,
                        { "channel", "on", "off", "on-earliest", "on-latest", "off-earliest", "off-latest",
                            "days", "months" },
                        where))
                    return false;
                SunPoint point;
                if (!object.contains(QLatin1String("channel")))
                    return Fail(where, QStringLiteral("no \"channel\""));
                if (!Channel(object.value(QLatin1String("channel")), where, point.Channel)
                    || !ReadSunTime(object, "on", where, point.On)
                    || !ReadSunTime(object, "off", where, point.Off))
                    return false;
                if (!ReadLimits(object, where, point))
                    return false;
                QString text;
                bool present = false;
                if (!TextField(object, "days", where, text, &present))
                    return false;
                if (present) {
                    const auto days = ParseWeekdays(text);
                    if (!days)
                        return Fail(where, QStringLiteral("%1 are no days of the week").arg(Quoted(text)));
                    point.Weekdays = *days;
                }
                if (!TextField(object, "months", where, text, &present))
                    return false;
                if (present) {
                    const auto months = ParseMonths(text);
                    if (!months)
                        return Fail(where, QStringLiteral("%1 are no months").arg(Quoted(text)));
                    point.Months = *months;
                }
                extras.Sun.push_back(point);
                return true;
            });
    }

    bool ReadDate(
        const QJsonObject &object, const char *key, bool yearly, const QString &where, HolidayDate &out)
    {
        QString text;
        if (!TextField(object, key, where, text))
            return false;
        const auto date = ParseHolidayDate(text, yearly);
        if (!date)
            return Fail(where,
                QStringLiteral("%1 is no date (%2)")
                    .arg(Quoted(text), QLatin1String(yearly ? "MM-DD, yearly" : "YYYY-MM-DD")));
        out = *date;
        return true;
    }

    bool ReadHolidays(const QJsonValue &value, ClockExtras &extras)
    {
        return ReadObjects(value, QStringLiteral("holidays"), MaxHolidays, QStringLiteral("holidays"),
            QStringLiteral("holiday"), [&](const QJsonObject &object, const QString &where) {
                if (!OnlyKnown(object, { "from", "to", "channels", "like", "yearly" }, where))
                    return false;
                Holiday holiday;
                if (object.contains(QLatin1String("yearly"))) {
                    const QJsonValue yearly = object.value(QLatin1String("yearly"));
                    if (!yearly.isBool())
                        return Fail(where, QStringLiteral("\"yearly\" is neither true nor false"));
                    holiday.Yearly = yearly.toBool();
                }
                if (!ReadDate(object, "from", holiday.Yearly, where, holiday.From)
                    || !ReadDate(object, "to", holiday.Yearly, where, holiday.To))
                    return false;
                if (EndsBeforeStart(holiday))
                    return Fail(where,
                        QStringLiteral("it ends (%1) before it starts (%2)")
                            .arg(FormatHolidayDate(holiday.To), FormatHolidayDate(holiday.From)));
                const QJsonValue channels = object.value(QLatin1String("channels"));
                if (!object.contains(QLatin1String("channels")))
                    return Fail(where, QStringLiteral("no \"channels\""));
                if (!channels.isArray() || channels.toArray().isEmpty())
                    return Fail(where, QStringLiteral("\"channels\" is no list of channels"));
                for (const QJsonValue &entry : channels.toArray()) {
                    int channel = 0;
                    if (!Channel(entry, where, channel))
                        return false;
                    if (holiday.Channels & (1u << channel))
                        return Fail(where, QStringLiteral("channel %1 twice").arg(channel + 1));
                    holiday.Channels |= static_cast<std::uint8_t>(1u << channel);
                }
                QString text;
                bool present = false;
                if (!TextField(object, "like", where, text, &present))
                    return false;
                if (present) {
                    const auto weekday = ParseWeekdayName(text);
                    if (!weekday)
                        return Fail(where, QStringLiteral("%1 is no day of the week").arg(Quoted(text)));
                    holiday.Like = *weekday;
                }
                extras.Holidays.push_back(holiday);
                return true;
            });
    }

    bool ReadRandom(const QJsonValue &value, ClockExtras &extras)
    {
        const QString where = QStringLiteral("random");
        if (!value.isObject())
            return Fail(where, QStringLiteral("not an object of channel: minutes"));
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            const auto channel = ParseDigits(it.key(), 1);
            if (!channel || *channel < 1 || *channel > ChannelCount)
                return Fail(
                    where, QStringLiteral("\"%1\" is no channel 1..%2").arg(it.key()).arg(ChannelCount));
            int minutes = 0;
            if (!Integer(it.value(), QStringLiteral("minutes"), 0, MaxRandomMinutes,
                    QStringLiteral("random, channel %1").arg(*channel), minutes))
                return false;
            extras.RandomMinutes[static_cast<std::size_t>(*channel - 1)] = minutes;
        }
        return true;
    }

    bool ReadSeed(const QJsonValue &value, ClockExtras &extras)
    {
        const QString where = QStringLiteral("seed");
        const QString text = value.toString();
        bool ok = value.isString() && !text.isEmpty() && text.size() <= 16;
        for (const QChar c : text)
            ok = ok && QLatin1String("0123456789abcdefABCDEF").contains(c);
        if (!ok)
            return Fail(where, QStringLiteral("not up to 16 hex digits in quotes"));
        extras.Seed = text.toULongLong(nullptr, 16);
        return true;
    }

private:
    QString *why_;
};

} // namespace

std::optional<SunTime> ParseSunTime(QStringView text)
{
    for (const EventName &event : EventNames) {
        const QLatin1String name(event.name);
        if (!text.startsWith(name))
            continue;
        const QStringView rest = text.sliced(name.size());
        SunTime time { event.kind, 0 };
        if (rest.isEmpty())
            return time;
        if (rest[0] != QLatin1Char('+') && rest[0] != QLatin1Char('-'))
            return std::nullopt;
        const auto offset = ParseDuration(rest.sliced(1));
        if (!offset)
            return std::nullopt;
        time.Seconds = rest[0] == QLatin1Char('-') ? -*offset : *offset;
        return time;
    }
    const auto parts = text.split(QLatin1Char(':'));
    if (parts.size() != 2 && parts.size() != 3)
        return std::nullopt;
    int seconds = 0;
    const int limits[] = { 23, 59, 59 };
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const auto value = ParseDigits(parts[i], 2);
        if (!value || parts[i].size() != 2 || *value > limits[i])
            return std::nullopt;
        seconds = seconds * 60 + *value;
    }
    if (parts.size() == 2)
        seconds *= 60;
    return SunTime { SunTime::Kind::Clock, seconds };
}

QString FormatSunTime(const SunTime &time)
{
    if (time.What == SunTime::Kind::Clock)
        return QStringLiteral("%1:%2:%3")
            .arg(time.Seconds / 3600, 2, 10, QLatin1Char('0'))
            .arg(time.Seconds / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(time.Seconds % 60, 2, 10, QLatin1Char('0'));
    QString text;
    for (const EventName &event : EventNames) {
        if (event.kind == time.What)
            text = QLatin1String(event.name);
    }
    if (time.Seconds != 0)
        text += QLatin1Char(time.Seconds < 0 ? '-' : '+') + FormatDuration(std::abs(time.Seconds));
    return text;
}

std::optional<std::uint8_t> ParseWeekdays(QStringView text)
{
    const auto bits = ParseSet(text, WeekdayBits, [](QStringView name) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < std::size(DayNames); ++i) {
            if (name == QLatin1String(DayNames[i].name))
                return i;
        }
        return std::nullopt;
    });
    if (!bits)
        return std::nullopt;
    return static_cast<std::uint8_t>(*bits);
}

QString FormatWeekdays(std::uint8_t weekdays)
{
    return FormatSet(weekdays, WeekdayTexts(), WeekdayBits);
}

std::optional<std::uint16_t> ParseMonths(QStringView text)
{
    const auto bits = ParseSet(text, MonthBits, [](QStringView name) -> std::optional<std::size_t> {
        const auto month = ParseDigits(name, 2);
        if (!month || *month < 1 || *month > 12)
            return std::nullopt;
        return static_cast<std::size_t>(*month - 1);
    });
    if (!bits)
        return std::nullopt;
    return static_cast<std::uint16_t>(*bits);
}

QString FormatMonths(std::uint16_t months)
{
    std::array<QString, 12> names;
    for (std::size_t i = 0; i < names.size(); ++i)
        names[i] = QString::number(i + 1);
    return FormatSet(months, names, MonthBits);
}

std::optional<int> ParseWeekdayName(QStringView text)
{
    for (const DayName &day : DayNames) {
        if (text == QLatin1String(day.name))
            return day.weekday;
    }
    return std::nullopt;
}

QString WeekdayName(int weekday)
{
    for (const DayName &day : DayNames) {
        if (day.weekday == weekday)
            return QLatin1String(day.name);
    }
    return QString();
}

std::optional<HolidayDate> ParseHolidayDate(QStringView text, bool yearly)
{
    const auto parts = text.split(QLatin1Char('-'));
    if (parts.size() != (yearly ? 2 : 3))
        return std::nullopt;
    HolidayDate date;
    qsizetype at = 0;
    if (!yearly) {
        const auto year = ParseDigits(parts[at++], 4);
        if (!year || parts[0].size() != 4 || *year < 1970)
            return std::nullopt;
        date.Year = *year;
    }
    const auto month = ParseDigits(parts[at], 2);
    const auto day = ParseDigits(parts[at + 1], 2);
    if (!month || !day || parts[at].size() != 2 || parts[at + 1].size() != 2 || *month < 1 || *month > 12
        || *day < 1 || *day > DaysIn(date.Year, *month))
        return std::nullopt;
    date.Month = *month;
    date.Day = *day;
    return date;
}

QString FormatHolidayDate(const HolidayDate &date)
{
    const QString monthDay = QStringLiteral("%1-%2")
                                 .arg(date.Month, 2, 10, QLatin1Char('0'))
                                 .arg(date.Day, 2, 10, QLatin1Char('0'));
    if (date.Year == 0)
        return monthDay;
    return QStringLiteral("%1-").arg(date.Year, 4, 10, QLatin1Char('0')) + monthDay;
}

bool EndsBeforeStart(const Holiday &holiday)
{
    const auto key = [](const HolidayDate &d) { return (d.Year * 100 + d.Month) * 100 + d.Day; };
    return !holiday.Yearly && key(holiday.To) < key(holiday.From);
}

std::optional<SunEvent> SunEventOf(SunTime::Kind kind)
{
    switch (kind) {
    case SunTime::Kind::Sunrise:
        return SunEvent::Sunrise;
    case SunTime::Kind::Sunset:
        return SunEvent::Sunset;
    case SunTime::Kind::Dawn:
        return SunEvent::Dawn;
    case SunTime::Kind::Dusk:
        return SunEvent::Dusk;
    case SunTime::Kind::NauticalDawn:
        return SunEvent::NauticalDawn;
    case SunTime::Kind::NauticalDusk:
        return SunEvent::NauticalDusk;
    case SunTime::Kind::AstronomicalDawn:
        return SunEvent::AstronomicalDawn;
    case SunTime::Kind::AstronomicalDusk:
        return SunEvent::AstronomicalDusk;
    case SunTime::Kind::Clock:
        break;
    }
    return std::nullopt;
}

QString SunLimitProblem(const SunTime &end, const SunLimit &limit, const char *name)
{
    if (!limit.Earliest && !limit.Latest)
        return QString();
    if (end.What == SunTime::Kind::Clock)
        return QStringLiteral("a limit on \"%1\" goes with a sun event, not the clock time %2")
            .arg(QLatin1String(name), FormatSunTime(end));
    if (limit.Earliest && limit.Latest && *limit.Earliest > *limit.Latest)
        return QStringLiteral("\"%1\" may not be earliest at %2 and latest at %3")
            .arg(QLatin1String(name), FormatSunTime({ SunTime::Kind::Clock, *limit.Earliest }),
                FormatSunTime({ SunTime::Kind::Clock, *limit.Latest }));
    return QString();
}

std::optional<std::int64_t> LimitedEventSecond(
    std::optional<int> event, int offset, bool later, const SunLimit &limit)
{
    if (!event)
        return later ? limit.Latest : limit.Earliest;
    std::int64_t at = std::int64_t { *event } + offset;
    if (limit.Earliest)
        at = std::max<std::int64_t>(at, *limit.Earliest);
    if (limit.Latest)
        at = std::min<std::int64_t>(at, *limit.Latest);
    return at;
}

QString ExtrasFileFor(const QString &switchTimFile)
{
    return switchTimFile + QStringLiteral(".json");
}

QByteArray EncodeClockExtras(const ClockExtras &extras)
{
    QStringList fields { Field("version", QString::number(ClockExtrasVersion)) };
    if (extras.Where)
        fields << Field("location",
            QStringLiteral("{ %1, %2 }")
                .arg(Field("latitude", Number(extras.Where->Latitude)),
                    Field("longitude", Number(extras.Where->Longitude))));
    if (!extras.Sun.empty()) {
        QStringList items;
        for (const SunPoint &point : extras.Sun) {
            QStringList item { Field("channel", QString::number(point.Channel + 1)),
                Field("on", Quoted(FormatSunTime(point.On))),
                Field("off", Quoted(FormatSunTime(point.Off))) };
            for (const LimitField &field : LimitFields) {
                const SunLimit &limit = field.on ? point.OnLimit : point.OffLimit;
                if (const auto at = field.earliest ? limit.Earliest : limit.Latest)
                    item << Field(field.key, Quoted(FormatSunTime({ SunTime::Kind::Clock, *at })));
            }
            if (point.Weekdays != AllWeekdays)
                item << Field("days", Quoted(FormatWeekdays(point.Weekdays)));
            if (point.Months != AllMonths)
                item << Field("months", Quoted(FormatMonths(point.Months)));
            items << QStringLiteral("{ ") + item.join(QStringLiteral(", ")) + QStringLiteral(" }");
        }
        fields << Field("sun", Items(items));
    }
    if (!extras.Holidays.empty()) {
        QStringList items;
        for (const Holiday &holiday : extras.Holidays) {
            QStringList item { Field("from", Quoted(FormatHolidayDate(holiday.From))),
                Field("to", Quoted(FormatHolidayDate(holiday.To))),
                Field("channels", ChannelList(holiday.Channels)) };
            if (holiday.Like != 0)
                item << Field("like", Quoted(WeekdayName(holiday.Like)));
            if (holiday.Yearly)
                item << Field("yearly", QStringLiteral("true"));
            items << QStringLiteral("{ ") + item.join(QStringLiteral(", ")) + QStringLiteral(" }");
        }
        fields << Field("holidays", Items(items));
    }
    QStringList random;
    for (int channel = 0; channel < ChannelCount; ++channel) {
        if (const int minutes = extras.RandomMinutes[static_cast<std::size_t>(channel)]; minutes != 0)
            random << QStringLiteral("\"%1\": %2").arg(channel + 1).arg(minutes);
    }
    if (!random.isEmpty())
        fields << Field(
            "random", QStringLiteral("{ ") + random.join(QStringLiteral(", ")) + QStringLiteral(" }"));
    if (extras.Seed != 0)
        fields << Field("seed", QStringLiteral("\"%1\"").arg(extras.Seed, 16, 16, QLatin1Char('0')));
    return (QStringLiteral("{\n  ") + fields.join(QStringLiteral(",\n  ")) + QStringLiteral("\n}\n"))
        .toUtf8();
}

std::optional<ClockExtras> DecodeClockExtras(QByteArrayView bytes, QString *why)
{
    Reader reader(why);
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError) {
        reader.Fail(
            QString(), QStringLiteral("not JSON: %1 at byte %2").arg(error.errorString()).arg(error.offset));
        return std::nullopt;
    }
    if (!document.isObject()) {
        reader.Fail(QString(), QStringLiteral("not a JSON object"));
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    const QJsonValue version = object.value(QLatin1String("version"));
    if (!object.contains(QLatin1String("version"))) {
        reader.Fail(QString(), QStringLiteral("no \"version\""));
        return std::nullopt;
    }
    if (version.isDouble() && version.toDouble() > ClockExtrasVersion) {
        reader.Fail(QString(),
            QStringLiteral("version %1 is newer than this program reads").arg(Number(version.toDouble())));
        return std::nullopt;
    }
    if (!version.isDouble() || version.toDouble() != ClockExtrasVersion) {
        reader.Fail(QString(),
            QStringLiteral("version %1 is unknown (this program reads %2)")
                .arg(QString::fromUtf8(QJsonDocument(QJsonArray { version }).toJson(QJsonDocument::Compact))
                         .mid(1)
                         .chopped(1))
                .arg(ClockExtrasVersion));
        return std::nullopt;
    }
    // After the version: a newer file may have fields this program does not know.
    if (!reader.OnlyKnown(object, { "version", "location", "sun", "holidays", "random", "seed" }, QString()))
        return std::nullopt;
    ClockExtras extras;
    const auto part = [&](const char *key) { return object.value(QLatin1String(key)); };
    if (object.contains(QLatin1String("location")) && !reader.ReadLocation(part("location"), extras))
        return std::nullopt;
    if (object.contains(QLatin1String("sun")) && !reader.ReadSun(part("sun"), extras))
        return std::nullopt;
    if (object.contains(QLatin1String("holidays")) && !reader.ReadHolidays(part("holidays"), extras))
        return std::nullopt;
    if (object.contains(QLatin1String("random")) && !reader.ReadRandom(part("random"), extras))
        return std::nullopt;
    if (object.contains(QLatin1String("seed")) && !reader.ReadSeed(part("seed"), extras))
        return std::nullopt;
    if (!extras.Sun.empty() && !extras.Where) {
        reader.Fail(QString(), QStringLiteral("sun points without a \"location\""));
        return std::nullopt;
    }
    return extras;
}

std::optional<ClockExtras> ReadClockExtrasFile(const QString &fileName, QString *error)
{
    const auto fail = [&](const QString &reason) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(fileName, reason);
        return std::nullopt;
    };
    // One byte more than the largest file tells a file that is too large.
    const LimitedRead read = ReadLimited(fileName, ClockExtrasMaxSize + 1);
    if (read.Failure == ReadFailure::CannotOpen) {
        // Asked again by name: the reason is the system's text, not its number.
        struct stat status { };
        if (::stat(QFile::encodeName(fileName).constData(), &status) != 0 && errno == ENOENT)
            return ClockExtras {};
    }
    if (read.Failure != ReadFailure::None)
        return fail(read.Reason);
    if (read.Bytes.size() > ClockExtrasMaxSize)
        return fail(QStringLiteral("larger than %1 KiB").arg(ClockExtrasMaxSize / 1024));
    QString why;
    auto extras = DecodeClockExtras(read.Bytes, &why);
    if (!extras)
        return fail(why);
    return extras;
}

QString SaveClockExtrasFile(const QString &fileName, const ClockExtras &extras)
{
    const QString reason = SaveFileContents(fileName, EncodeClockExtras(extras));
    return reason.isEmpty() ? reason : QStringLiteral("%1: %2").arg(fileName, reason);
}
