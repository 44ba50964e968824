#include "cli/http/WebNames.h"

#include "swclock/core/ChannelNames.h"

namespace WebNames {

bool Asks(const QJsonObject &body)
{
    return body.contains(QStringLiteral("name"));
}

QString Check(const QJsonObject &body, QString &name)
{
    const QJsonValue value = body.value(QStringLiteral("name"));
    if (!value.isString() || body.size() != 1)
        return QStringLiteral("the body must be {\"name\": \"NAME\"}");
    name = value.toString().trimmed();
    if (name.toUcs4().size() > LongestName)
        return QStringLiteral("a name is at most %1 characters").arg(LongestName);
    for (const QChar c : name) {
        // A line break would end the line of the settings file, and a
        // control character has no place in a switch's name.
        const auto category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph)
            return QStringLiteral("a name has no control characters");
    }
    return {};
}

QString Store(int channel, const QString &name)
{
    return StoreChannelName(channel, name);
}

} // namespace WebNames
