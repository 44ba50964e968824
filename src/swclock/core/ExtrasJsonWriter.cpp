/*
 * Builds the JSON text of a ClockExtras from strings. The helpers each return a finished JSON
 * fragment, and EncodeClockExtras gathers these as top-level fields and joins them once at the
 * end, so commas never depend on which parts are present. A part that is absent or at its default
 * writes no key; only the version is unconditional. Channels are 0-based in memory and 1-based in
 * the text.
 */
#include "swclock/core/CalendarText.h"
#include "swclock/core/ExtrasJson.h"
#include "swclock/core/ExtrasJsonFields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QStringList>

// The file is written by hand as often as by the program, so it is laid out
// by hand too: a fixed order of keys and one item a line, which
// QJsonDocument's sorted keys and four-space indent would not give.

QString JsonQuoted(const QString &text)
{
    // The text goes through a one-element array so that Qt does the escaping; cutting the first
    // and last byte of ["a"] leaves "a" with its quotes.
    const QByteArray array = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.sliced(1, array.size() - 2));
}

QString JsonNumber(double value)
{
    // The shortest form that still reads back as the same double, so 52.1 stays 52.1.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

namespace {

QString Field(const char *key, const QString &value)
{
    // The value must already be JSON, since nothing is escaped here. Passing both arguments to one
    // arg() call keeps a "%1" inside the value from being replaced.
    return QStringLiteral("\"%1\": %2").arg(QLatin1String(key), value);
}

QString ChannelList(std::uint8_t channels)
{
    QStringList list;
    // Bit 0 is channel 1: 0b101 gives [1, 3], and 0 gives [].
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

} // namespace

QByteArray EncodeClockExtras(const ClockExtras &extras)
{
    QStringList fields { Field("version", QString::number(ClockExtrasVersion)) };
    if (extras.Where)
        fields << Field("location",
            QStringLiteral("{ %1, %2 }")
                .arg(Field("latitude", JsonNumber(extras.Where->Latitude)),
                    Field("longitude", JsonNumber(extras.Where->Longitude))));
    if (!extras.Sun.empty()) {
        QStringList items;
        for (const SunPoint &point : extras.Sun) {
            QStringList item { Field("channel", QString::number(point.Channel + 1)),
                Field("on", JsonQuoted(FormatSunTime(point.On))),
                Field("off", JsonQuoted(FormatSunTime(point.Off))) };
            for (const LimitField &field : LimitFields) {
                const SunLimit &limit = field.on ? point.OnLimit : point.OffLimit;
                // An unset limit writes no key. A set one is wrapped as a SunTime so that it is
                // formatted like the on and off times.
                if (const auto at = field.earliest ? limit.Earliest : limit.Latest)
                    item << Field(field.key, JsonQuoted(FormatSunTime(SunTime::Clock(*at))));
            }
            if (point.Weekdays != AllWeekdays)
                item << Field("days", JsonQuoted(FormatWeekdays(point.Weekdays)));
            if (point.Months != AllMonths)
                item << Field("months", JsonQuoted(FormatMonths(point.Months)));
            items << QStringLiteral("{ ") + item.join(QStringLiteral(", ")) + QStringLiteral(" }");
        }
        fields << Field("sun", Items(items));
    }
    if (!extras.Holidays.empty()) {
        QStringList items;
        for (const Holiday &holiday : extras.Holidays) {
            QStringList item { Field("from", JsonQuoted(FormatHolidayDate(holiday.From))),
                Field("to", JsonQuoted(FormatHolidayDate(holiday.To))),
                Field("channels", ChannelList(holiday.Channels)) };
            if (holiday.Like != 0)
                item << Field("like", JsonQuoted(WeekdayName(holiday.Like)));
            if (holiday.Yearly)
                item << Field("yearly", QStringLiteral("true"));
            items << QStringLiteral("{ ") + item.join(QStringLiteral(", ")) + QStringLiteral(" }");
        }
        fields << Field("holidays", Items(items));
    }
    // An object keyed by channel number: 15 minutes at element 1 alone gives { "2": 15 }.
    QStringList random;
    for (int channel = 0; channel < ChannelCount; ++channel) {
        if (const int minutes = extras.RandomMinutes[static_cast<std::size_t>(channel)]; minutes != 0)
            random << QStringLiteral("\"%1\": %2").arg(channel + 1).arg(minutes);
    }
    if (!random.isEmpty())
        fields << Field(
            "random", QStringLiteral("{ ") + random.join(QStringLiteral(", ")) + QStringLiteral(" }"));
    // Written as a string of 16 hex digits, 255 as "00000000000000ff", because many JSON readers
    // hold numbers as doubles, which lose integer precision above 2^53.
    if (extras.Seed != 0)
        fields << Field("seed", QStringLiteral("\"%1\"").arg(extras.Seed, 16, 16, QLatin1Char('0')));
    return (QStringLiteral("{\n  ") + fields.join(QStringLiteral(",\n  ")) + QStringLiteral("\n}\n"))
        .toUtf8();
}
