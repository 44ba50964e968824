#pragma once

#include <QString>

// What the extras file's writer and reader agree on beyond its keys' names:
// the limits' keys, and how a text and a number are written (the reader's
// messages quote them the same way).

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

QString JsonQuoted(const QString &text);
QString JsonNumber(double value);
