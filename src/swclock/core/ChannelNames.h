#pragma once

#include "swclock/core/SwitchPoint.h"

#include <QString>
#include <array>

// The channels' own names, kept as Channels/Name1..Name8 in the settings
// store, and the name a channel without one goes by: MQTT, the week, the
// verbs and the page all show a channel by these.

// The stored names, blanks around them taken off; empty where a channel has
// none.
std::array<QString, ChannelCount> StoredChannelNames();
// Stores name for channel 0..7; an empty name gives the channel its default
// name back. Empty, or why it could not be stored.
QString StoreChannelName(int channel, const QString &name);
// The name a channel is shown with: its own, or "Channel N".
QString ChannelLabel(const std::array<QString, ChannelCount> &names, int channel);
