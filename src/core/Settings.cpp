/*
 * Opens the per-user settings store and turns its port options into a PortSettings, with fallbacks
 * for missing or unusable entries.
 */
#include "core/Settings.h"

std::unique_ptr<QSettings> OpenSettingsStore()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
        QStringLiteral("Varnik Electronic"), QStringLiteral("ZRL 8"));
}

PortSettings ReadPortSettings()
{
    const auto store = OpenSettingsStore();
    PortSettings settings;
    settings.driver = store->value(QStringLiteral("Options/Driver")).toString().trimmed();
    settings.activeLow = store->value(QStringLiteral("Options/ActiveLow")).toInt() == 1;
    bool ok = false;
    const int channels = store->value(QStringLiteral("Options/Channels")).toInt(&ok);
    // A missing or non-numeric entry clears ok and gives 8, as do 0 and 9.
    settings.channels = ok && channels >= 1 && channels <= 8 ? channels : 8;
    return settings;
}
