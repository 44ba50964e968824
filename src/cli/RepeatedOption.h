#pragma once

// The check that no option of a verb's command line is given twice.

#include <QString>

class QCommandLineParser;

// The first option a parsed command line gives more than once ("--port"),
// or an empty string: a second value would silently win over the first.
QString RepeatedOption(const QCommandLineParser &parser);
