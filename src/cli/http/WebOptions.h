#pragma once

#include <QHostAddress>
#include <QString>
#include <cstdint>

// Where and how `zrl8 serve --http` serves the page and the API.
struct THttpOptions {
    bool Enabled = false;
    // Loopback unless an address is given.
    QHostAddress Address = QHostAddress(QHostAddress::LocalHost);
    std::uint16_t Port = 0;
    // First line USER:PASSWORD; empty: no login (loopback only).
    QString PasswordFile;
    // Both or neither: with them the service speaks TLS only.
    QString CertFile;
    QString KeyFile;
    // Where the .abl programs are listed from.
    QString ProgramsDir = QStringLiteral(".");
};

// Reads --http PORT or ADDRESS:PORT ([ADDRESS]:PORT for IPv6) into options;
// false with the reason. Port 0 takes a free port (the log line names it).
bool ParseHttpListen(const QString &text, THttpOptions &options, QString &error);

// The checks between the options: a non-loopback address needs a password
// file; a certificate needs its key and the other way round.
bool CheckHttpOptions(const THttpOptions &options, QString &error);

// The login of a password file: its first line, USER:PASSWORD. warning is
// set when others may read the file. False with the reason (never the
// password) when it cannot be used.
bool ReadHttpLogin(const QString &path, QByteArray &login, QString &warning, QString &error);

// Whether a and b are the same, in a time that does not depend on where they differ.
bool SameSecret(const QByteArray &a, const QByteArray &b);
