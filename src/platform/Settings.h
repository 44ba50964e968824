#pragma once

#include <QSettings>
#include <memory>

// The program's settings store: the registry key
// HKEY_CURRENT_USER\Software\Varnik Electronic\ZRL 8 on Windows, an INI file
// under ~/.config/Varnik Electronic on Linux.
std::unique_ptr<QSettings> OpenSettingsStore();
