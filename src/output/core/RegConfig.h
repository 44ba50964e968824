#pragma once

#include <QString>
#include <atomic>
#include <cstdint>

// The port choice: 0 selects LPT1, any other value LPT2. Atomic because the
// program runner's last write reads it on its own thread.
class TConfig {
public:
    std::atomic<std::int32_t> LptPort { 0 };
};

// Created by the first ReadConfig; lives until the process ends.
extern TConfig *Config;

// Loads "LPT_Port" from the settings store; absent or not an integer gives 0.
// The port of the process's choice (PortChoice.h), when it names one,
// outranks the store.
void ReadConfig();

// Stores Config->LptPort as "LPT_Port". Returns an empty string on success,
// else the reason the setting could not be stored.
QString WriteConfig();
