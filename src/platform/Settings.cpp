/*
 * Opens the per-user native settings store; each call gives the caller a new QSettings object.
 */
#include "platform/Settings.h"

std::unique_ptr<QSettings> OpenSettingsStore()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("Varnik Electronic"), QStringLiteral("ZRL 8"));
}
