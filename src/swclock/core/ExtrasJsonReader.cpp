/*
 * Decodes the JSON image of the extras into a ClockExtras, or gives one reason why it cannot.
 * DecodeClockExtras checks the syntax and the version first, then hands each section that is
 * present to its own Reader method. Those methods build on small checks for numbers, texts and
 * lists, which return false through Fail; each caller passes that false on, so reading stops at
 * the first problem and its message stays in place. Sections write into a shared ClockExtras as
 * they go, which is returned only when all of them have passed.
 */
#include "swclock/core/CalendarText.h"
#include "swclock/core/Digits.h"
#include "swclock/core/ExtrasJson.h"
#include "swclock/core/ExtrasJsonFields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>
#include <functional>

namespace {

// Reading: every check names what is wrong; where adds the place.
class Reader {
public:
    explicit Reader(QString *why)
        : why_(why)
    {
    }

    // Returns false in each case, so that a check can report and leave in one statement. A later
    // call would overwrite the message, so callers must stop after the first failure.
    bool Fail(const QString &where, const QString &what)
    {
        if (why_)
            *why_ = where.isEmpty() ? what : where + QStringLiteral(": ") + what;
        return false;
    }

    // Refuses a misspelt key, such as "latitud", instead of passing over it, which would leave the
    // field at its default without a word.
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
            return Fail(where, QStringLiteral("%1 %2 is no whole number").arg(name, JsonNumber(number)));
        // The range is tested while the value is still a double, so the cast below cannot
        // overflow: 1e300 is a whole number and is stopped here. 3.0 passes as 3, and 3.5 has
        // already failed above.
        if (number < low || number > high)
            return Fail(where,
                QStringLiteral("%1 %2 is outside %3..%4").arg(name, JsonNumber(number)).arg(low).arg(high));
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
        // For an optional field that is missing, out keeps its old content, so the caller must
        // look at *present before using the text.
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
        // The count is checked before any item is read. This message has no place in front, since
        // it names the items itself: "more than 256 holidays".
        if (array.size() > most)
            return Fail(QString(), QStringLiteral("more than %1 %2").arg(most).arg(many));
        for (qsizetype i = 0; i < array.size(); ++i) {
            // Items are counted from 1 in messages, so array[1] is reported as "sun point 2".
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
        // The file counts channels from 1 and the program from 0: channel 8 in the file becomes 7
        // here. Integer has already made sure of the range, so the result cannot be negative.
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
        // Both numbers go through the same checks and are written to location through the out
        // pointer. extras.Where is set only after both have passed, so it does not hold half a
        // place.
        for (const Degree &degree : { Degree { "latitude", 90, &location.Latitude },
                 Degree { "longitude", 180, &location.Longitude } }) {
            const QString name = QLatin1String(degree.name);
            if (!object.contains(name))
                return Fail(where, QStringLiteral("no \"%1\"").arg(name));
            const QJsonValue v = object.value(name);
            if (!v.isDouble())
                return Fail(where, QStringLiteral("\"%1\" is no number").arg(name));
            const double number = v.toDouble();
            // The limits themselves are allowed, so 90 and -180 pass. Written as a negated <=, the
            // test would also refuse a value that is not a number, which a plain > would let
            // through.
            if (!(std::abs(number) <= degree.limit))
                return Fail(where,
                    QStringLiteral("%1 %2 is outside -%3..%3")
                        .arg(name, JsonNumber(number))
                        .arg(degree.limit));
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
            return Fail(where, QStringLiteral("%1 is no time").arg(JsonQuoted(text)));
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
            // A limit that is not in the file stays unset in point.
            if (!present)
                continue;
            const auto time = ParseSunTime(text);
            // ParseSunTime also accepts sun events. A limit has to be a fixed time of day, so a
            // result with an Event is refused like an unreadable text.
            if (!time || time->Event)
                return Fail(where,
                    QStringLiteral("\"%1\" %2 is no clock time HH:MM:SS")
                        .arg(QLatin1String(field.key), JsonQuoted(text)));
            SunLimit &limit = field.on ? point.OnLimit : point.OffLimit;
            (field.earliest ? limit.Earliest : limit.Latest) = time->Seconds;
        }
        // Comes after the loop because the check takes an end of the point together with both of
        // its limits, and the file may give either one alone. An empty text means that nothing is
        // wrong.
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
                // A fresh point for each object, so nothing carries over from the item before it.
                SunPoint point;
                if (!object.contains(QLatin1String("channel")))
                    return Fail(where, QStringLiteral("no \"channel\""));
                // On and Off must be read before ReadLimits, which checks the limits against them.
                // The || stops at the first failure and so keeps its message.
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
                // Without "days" the point keeps AllWeekdays, and without "months" AllMonths.
                // TextField sets present anew on each call, so the variable can serve for both
                // fields.
                if (present) {
                    const auto days = ParseWeekdays(text);
                    if (!days)
                        return Fail(
                            where, QStringLiteral("%1 are no days of the week").arg(JsonQuoted(text)));
                    point.Weekdays = *days;
                }
                if (!TextField(object, "months", where, text, &present))
                    return false;
                if (present) {
                    const auto months = ParseMonths(text);
                    if (!months)
                        return Fail(where, QStringLiteral("%1 are no months").arg(JsonQuoted(text)));
                    point.Months = *months;
                }
                // Added only once the whole object has passed.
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
        // The expected form depends on yearly: "12-24" is a date only for a yearly period,
        // "2025-12-24" only for one that happens once.
        const auto date = ParseHolidayDate(text, yearly);
        if (!date)
            return Fail(where,
                QStringLiteral("%1 is no date (%2)")
                    .arg(JsonQuoted(text), QLatin1String(yearly ? "MM-DD, yearly" : "YYYY-MM-DD")));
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
                // Has to be read before the dates, since it decides which form ReadDate accepts. A
                // missing "yearly" means a period that happens once.
                if (object.contains(QLatin1String("yearly"))) {
                    const QJsonValue yearly = object.value(QLatin1String("yearly"));
                    if (!yearly.isBool())
                        return Fail(where, QStringLiteral("\"yearly\" is neither true nor false"));
                    holiday.Yearly = yearly.toBool();
                }
                if (!ReadDate(object, "from", holiday.Yearly, where, holiday.From)
                    || !ReadDate(object, "to", holiday.Yearly, where, holiday.To))
                    return false;
                // Yearly periods pass this test in either order, because one from "12-24" to
                // "01-06" runs across the new year.
                if (EndsBeforeStart(holiday))
                    return Fail(where,
                        QStringLiteral("it ends (%1) before it starts (%2)")
                            .arg(FormatHolidayDate(holiday.To), FormatHolidayDate(holiday.From)));
                const QJsonValue channels = object.value(QLatin1String("channels"));
                // A missing key gives an undefined value, which would fail the list check below
                // too; asking first gives the clearer message.
                if (!object.contains(QLatin1String("channels")))
                    return Fail(where, QStringLiteral("no \"channels\""));
                if (!channels.isArray() || channels.toArray().isEmpty())
                    return Fail(where, QStringLiteral("\"channels\" is no list of channels"));
                for (const auto &entry : channels.toArray()) {
                    int channel = 0;
                    if (!Channel(entry, where, channel))
                        return false;
                    // A channel listed twice is an error although the mask would come out the
                    // same. [1, 3] sets bits 0 and 2, mask 5; in [1, 3, 1] the last entry finds
                    // bit 0 already set.
                    if (holiday.Channels & (1u << channel))
                        return Fail(where, QStringLiteral("channel %1 twice").arg(channel + 1));
                    holiday.Channels |= static_cast<std::uint8_t>(1u << channel);
                }
                QString text;
                bool present = false;
                if (!TextField(object, "like", where, text, &present))
                    return false;
                // Without "like" the value stays 0, so the channels are off during the period.
                if (present) {
                    const auto weekday = ParseWeekdayName(text);
                    if (!weekday)
                        return Fail(where, QStringLiteral("%1 is no day of the week").arg(JsonQuoted(text)));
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
            // At most one digit, so "01" is refused and each channel has a single spelling as a
            // key. Channels that are not listed keep a shift of 0.
            const auto channel = ParseDigits(it.key(), 1);
            if (!channel || *channel < 1 || *channel > ChannelCount)
                return Fail(
                    where, QStringLiteral("\"%1\" is no channel 1..%2").arg(it.key()).arg(ChannelCount));
            int minutes = 0;
            // The place is put together here, so that the message names the channel whose minutes
            // are wrong and not just the section.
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
        // Sixteen hex digits are 64 bits, so the conversion below cannot overflow. A value that is
        // no string gives an empty text and fails as well. The seed is text because a JSON number
        // is read as a double, which holds whole numbers exactly only up to 2^53.
        bool ok = value.isString() && !text.isEmpty() && text.size() <= 16;
        // Each character is checked because toULongLong with base 16 would also take a prefix such
        // as "0x".
        for (const QChar c : text)
            ok = ok && QLatin1String("0123456789abcdefABCDEF").contains(c);
        if (!ok)
            return Fail(where, QStringLiteral("not up to 16 hex digits in quotes"));
        extras.Seed = text.toULongLong(nullptr, 16);
        return true;
    }

private:
    // Not owned, and may be null: failures are then reported by the return value alone. Otherwise
    // it must outlive the reader.
    QString *why_;
};

} // namespace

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
    // Tested apart from the other mismatches to give a message of its own: 2 is reported as newer,
    // while 0 or the text "1" falls through to the unknown version below.
    if (version.isDouble() && version.toDouble() > ClockExtrasVersion) {
        reader.Fail(QString(),
            QStringLiteral("version %1 is newer than this program reads")
                .arg(JsonNumber(version.toDouble())));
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
    // Each section is optional and leaves its defaults when missing. Asking with contains keeps a
    // missing section apart from one that is null, which goes to its reader and is refused there.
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
    // Concerns two sections, so it waits until both have been read. An empty "sun" list needs no
    // location.
    if (!extras.Sun.empty() && !extras.Where) {
        reader.Fail(QString(), QStringLiteral("sun points without a \"location\""));
        return std::nullopt;
    }
    return extras;
}
