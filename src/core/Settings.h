#pragma once

#include <QSettings>
#include <memory>

// The program's settings store: the registry key
// HKEY_CURRENT_USER\Software\Varnik Electronic\ZRL 8 on Windows, an INI file
// under ~/.config/Varnik Electronic on Linux.
std::unique_ptr<QSettings> OpenSettingsStore();

// How the port is reached: Options/Driver (a driver string; empty when not
// set), Options/ActiveLow (1 inverts the byte) and Options/Channels (1 to 8;
// anything else counts as 8).
struct PortSettings {
    QString driver;
    bool activeLow = false;
    int channels = 8;
};
PortSettings ReadPortSettings();
