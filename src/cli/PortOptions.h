#pragma once

// The --port, --driver and --active-low options of the verbs that drive the
// port: declared, read and made this process's choice.

#include "core/port/PortChoice.h"

#include <QString>
#include <optional>

class QCommandLineParser;

void AddPortOption(QCommandLineParser &parser);
// What those options of a parsed command line choose (an option not given
// chooses nothing); nothing, with the reason in error, when a value is wrong.
std::optional<PortChoice> ReadPortOptions(const QCommandLineParser &parser, QString *error);
// Makes the choice this process's (over the environment and the settings
// file) and reads the port setting under it.
void ApplyPortChoice(const PortChoice &choice);
// ReadPortOptions, then ApplyPortChoice; false with the reason in error when
// a value is wrong.
bool ApplyPortOption(const QCommandLineParser &parser, QString *error);
