/*
 * Keeps the channels' own names in the settings store and picks the text a channel is shown by.
 * The code counts channels from 0, the keys and default labels from 1.
 */
#include "swclock/core/ChannelNames.h"

#include "core/Settings.h"

#include <QSettings>

namespace {
QString NameKey(int channel)
{
    return QStringLiteral("Channels/Name%1").arg(channel + 1);
}
} // namespace

std::array<QString, ChannelCount> StoredChannelNames()
{
    std::array<QString, ChannelCount> names;
    const auto store = OpenSettingsStore();
    for (int c = 0; c < ChannelCount; ++c)
        names[static_cast<std::size_t>(c)] = store->value(NameKey(c)).toString().trimmed();
    return names;
}

QString StoreChannelName(int channel, const QString &name)
{
    const auto store = OpenSettingsStore();
    if (name.isEmpty())
        store->remove(NameKey(channel));
    else
        store->setValue(NameKey(channel), name);
    // Writes the change out now, so that the status read next covers this write.
    store->sync();
    if (store->status() != QSettings::NoError)
        return QStringLiteral("the settings file cannot be written");
    return {};
}

QString ChannelLabel(const std::array<QString, ChannelCount> &names, int channel)
{
    const QString &name = names[static_cast<std::size_t>(channel)];
    // A name of blanks alone counts as none.
    return name.trimmed().isEmpty() ? QStringLiteral("Channel %1").arg(channel + 1) : name;
}
