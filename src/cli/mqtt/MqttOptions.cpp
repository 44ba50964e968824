/*
 * Checks and normalises what the user supplies for the broker connection: its URL, the board's
 * name and a password file. Each reader returns false with a reason for the user, and the password
 * reaches the options or the caller once its checks have passed. CleanServiceName repairs a host
 * name, while IsServiceName merely judges a name and changes nothing.
 */
#include "cli/mqtt/MqttOptions.h"

#include "core/ReadLimited.h"

#include <QRegularExpression>
#include <QUrl>

bool ParseBrokerUrl(const QString &url, TMqttOptions &options, QString &error)
{
    // The reason names the scheme or the part that is wrong, never the URL
    // itself: it may carry a password.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty()) {
        error = QStringLiteral("the broker URL is not of the form mqtt://HOST[:PORT]");
        return false;
    }
    const QString scheme = parsed.scheme().toLower();
    if (scheme != QLatin1String("mqtt") && scheme != QLatin1String("mqtts")) {
        error = QStringLiteral("the broker URL must start with mqtt:// or mqtts://");
        return false;
    }
    // A lone "/" is let through, since it says no more than an empty path.
    if (!parsed.path().isEmpty() && parsed.path() != QLatin1String("/")) {
        error = QStringLiteral("the broker URL must not have a path");
        return false;
    }
    options.Tls = scheme == QLatin1String("mqtts");
    const int port = parsed.port(options.Tls ? MqttsPort : MqttPort);
    if (port < 1 || port > 65535) {
        error = QStringLiteral("the broker port must be 1 to 65535");
        return false;
    }
    options.Host = parsed.host();
    options.Port = static_cast<std::uint16_t>(port);
    // Characters such as '@' must be percent-encoded in a URL, but the broker expects the plain
    // text: "p%40ss" has to become "p@ss".
    options.User = parsed.userName(QUrl::FullyDecoded);
    options.Password = parsed.password(QUrl::FullyDecoded);
    return true;
}

QString CleanServiceName(const QString &hostName)
{
    QString name;
    for (const QChar c : hostName.toLower()) {
        const bool fits = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
        // One character replaces one, so "Lab-PC.local" becomes "lab-pc_local" and the fallback
        // below applies just to an empty host name. Different hosts can end up with the same name:
        // "a.b" and "a_b" both give "a_b".
        name += fits ? c : QChar(u'_');
    }
    return name.isEmpty() ? QStringLiteral("zrl8") : name;
}

bool IsServiceName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9_-]{1,64}$"));
    return pattern.match(name).hasMatch();
}

bool ReadPasswordFile(const QString &path, QString &password, QString &error)
{
    // A password is a line, not a document: a file larger than this is the
    // wrong file.
    constexpr qsizetype LongestFile = 4096;
    QByteArray line;
    if (!ReadFirstLine(path, LongestFile, line, error))
        return false;
    // ReadFirstLine accepts an empty line, so it is refused here; blanks within or around the
    // password are kept.
    if (line.isEmpty()) {
        error = QStringLiteral("%1: the first line is empty").arg(path);
        return false;
    }
    password = QString::fromUtf8(line);
    return true;
}
