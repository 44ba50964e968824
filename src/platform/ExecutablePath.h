#pragma once

#include <QString>

// The directory of the running executable with a trailing separator; usable
// before the application object exists.
QString ExecutableDirectory();
