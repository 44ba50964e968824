/*
 * Turns the --http options into a THttpOptions, checks that they fit together, and reads and
 * compares the login. ParseHttpListen fills in address, port and Enabled; CheckHttpOptions judges
 * the finished set, so it belongs after the last option has been stored. The functions that can
 * fail return false and leave the reason in error.
 */
#include "cli/http/WebOptions.h"

#include "core/ReadLimited.h"

#include <QRegularExpression>

bool ParseHttpListen(const QString &text, THttpOptions &options, QString &error)
{
    // Group 1 is a bracketed address, group 2 one without colons, group 3 the port. "[::1]:8080"
    // gives "::1" and "8080", while "::1:8080" does not match, as its last colon would be
    // ambiguous.
    static const QRegularExpression form(
        QStringLiteral("^(?:(?:\\[([0-9a-fA-F:.]+)\\]|([^:\\[\\]]+)):)?(\\d{1,5})$"));
    const auto match = form.match(text);
    bool ok = false;
    const uint port = match.hasMatch() ? match.captured(3).toUInt(&ok) : 0;
    // Five digits reach 99999, so the range is checked before the cast to 16 bits: 70000 would
    // turn into 4464. Without a match ok is still false.
    if (!ok || port > 65535) {
        error = QStringLiteral("--http takes PORT or ADDRESS:PORT, not '%1'").arg(text);
        return false;
    }
    const QString host = match.hasCaptured(1) ? match.captured(1) : match.captured(2);
    if (!host.isEmpty()) {
        if (host == QLatin1String("localhost"))
            options.Address = QHostAddress(QHostAddress::LocalHost);
        else if (!options.Address.setAddress(host)) {
            error = QStringLiteral("--http: '%1' is no IP address").arg(host);
            return false;
        }
    }
    options.Port = static_cast<std::uint16_t>(port);
    options.Enabled = true;
    return true;
}

bool CheckHttpOptions(const THttpOptions &options, QString &error)
{
    if (!options.Enabled) {
        if (!options.PasswordFile.isEmpty() || !options.CertFile.isEmpty() || !options.KeyFile.isEmpty()) {
            error = QStringLiteral("--http-password-file, --http-cert and --http-key need --http");
            return false;
        }
        return true;
    }
    if (!options.Address.isLoopback() && options.PasswordFile.isEmpty()) {
        error = QStringLiteral("--http %1 is reachable from other computers: give --http-password-file too "
                               "(or serve on 127.0.0.1)")
                    .arg(options.Address.toString());
        return false;
    }
    if (options.CertFile.isEmpty() != options.KeyFile.isEmpty()) {
        error = QStringLiteral("--http-cert and --http-key go together");
        return false;
    }
    return true;
}

bool ReadHttpLogin(const QString &path, QByteArray &login, QString &warning, QString &error)
{
    constexpr qsizetype LongestFile = 4096;
    QByteArray line;
    if (!ReadFirstLine(path, LongestFile, line, error))
        return false;
    const qsizetype colon = line.indexOf(':');
    // Covers no colon (-1), an empty user (0) and an empty password (colon last). Only the first
    // colon counts, so "a:b:c" passes.
    if (colon <= 0 || colon == line.size() - 1) {
        error = QStringLiteral("%1: the first line must be USER:PASSWORD").arg(path);
        return false;
    }
    warning = ReadableSecretWarning(path);
    login = line;
    return true;
}

bool SameSecret(const QByteArray &a, const QByteArray &b)
{
    // Every byte of the longer one is looked at, whatever the first difference.
    const qsizetype n = std::max(a.size(), b.size());
    // The lengths have to count by themselves: a shorter value is filled up with zeros below, so
    // "a" and "a" followed by a zero byte would otherwise be equal.
    unsigned diff = a.size() == b.size() ? 0u : 1u;
    for (qsizetype i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(i < a.size() ? a[i] : 0);
        const auto y = static_cast<unsigned char>(i < b.size() ? b[i] : 0);
        diff |= static_cast<unsigned>(x ^ y);
    }
    return diff == 0;
}
