#pragma once

#include <QString>

// The directory of the running executable with a trailing separator; usable
// before the application object exists.
QString ExecutableDirectory();

// Where the program's data file name (the language module, the picture) is:
// beside the executable, as in the build tree or a copy unpacked anywhere,
// else in ../share/zrl8/ relative to it, as in an installed program. Where
// neither holds the file, the path beside the executable, so that a message
// names the first place looked at. Usable before the application object exists.
QString DataFilePath(const QString &name);
QString DataFilePath(const QString &executableDirectory, const QString &name);
