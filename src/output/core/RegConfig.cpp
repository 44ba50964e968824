/*
 * Moves the port number between the process-wide configuration object and the settings store; on
 * reading, a port chosen for this process wins and the store is not opened.
 */
#include "output/core/RegConfig.h"

#include "core/Settings.h"
#include "core/port/PortChoice.h"

TConfig *Config = nullptr;

namespace {
const QString LptPortKey = QStringLiteral("Options/LPT_Port");

TConfig &TheConfig()
{
    // Created on first use, so a WriteConfig before any ReadConfig stores the default 0.
    if (!Config)
        Config = new TConfig;
    return *Config;
}
} // namespace

void ReadConfig()
{
    if (const auto chosen = ProcessPortChoice().lptPort) {
        TheConfig().LptPort = *chosen;
        return;
    }
    auto store = OpenSettingsStore();
    bool ok = false;
    const int value = store->value(LptPortKey).toInt(&ok);
    TheConfig().LptPort = ok ? value : 0;
}

QString WriteConfig()
{
    auto store = OpenSettingsStore();
    if (!store->isWritable())
        return QStringLiteral("The settings file %1 cannot be written.").arg(store->fileName());
    store->setValue(LptPortKey, static_cast<int>(TheConfig().LptPort));
    // Pushes the pending value out now, so that the status below tells how this save went.
    store->sync();
    switch (store->status()) {
    case QSettings::NoError:
        return {};
    case QSettings::AccessError:
        return QStringLiteral("The settings file %1 cannot be written (access denied).")
            .arg(store->fileName());
    case QSettings::FormatError:
        return QStringLiteral("The settings file %1 is damaged.").arg(store->fileName());
    }
    return {};
}
