#pragma once

#include "swclock/core/ClockExtras.h"

#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <vector>

// The changes of a clock's extras as `zrl8 extras` takes them, for the verb
// and for the web page alike, so that the two word and number them the same.

// The words of a command line after the verb: the positional ones in order,
// and the options (--on, --off, --days, --months, --like, --yearly).
struct ExtrasArguments {
    QStringList positional;
    std::map<QString, QString> options;
    bool help = false;
};
// Nothing, with the reason in *problem, for an unknown, repeated or
// incomplete option.
std::optional<ExtrasArguments> ReadExtrasArguments(const QStringList &args, QString *problem);

// What a change did not do: a usage problem, or a refusal that depends on
// what the file holds (a sun point without a location). Both empty: done.
struct ExtrasChange {
    QString problem;
    QString refusal;
};
// Applies the change that arguments.positional (location, sun, holiday,
// random or remove, and their words) and the options ask for.
ExtrasChange ApplyExtrasChange(const ExtrasArguments &arguments, ClockExtras &extras);

// One line of the listing, and the words of the change that takes it away
// (none for the location while sun points need it).
struct ExtrasLine {
    QString text;
    QStringList remove;
};
std::vector<ExtrasLine> DescribeExtras(const ClockExtras &extras);
// The listing as the verb prints it; "no extras" when there are none.
QString ShowExtras(const ClockExtras &extras);
