// A message on a command topic comes from anyone who may publish on the
// broker. The input is the subtopic, a newline, then the payload.
#include "cli/mqtt/MqttMessages.h"
#include "output/core/PatternText.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const qsizetype newline = input.indexOf('\n');
    const QByteArrayView subtopic = newline < 0 ? input : input.first(newline);
    const QByteArrayView payload = newline < 0 ? QByteArrayView() : input.sliced(newline + 1);

    const TRemoteCommand command = ParseCommand(subtopic, payload);
    switch (command.What) {
    case TRemoteCommand::Channel:
        if (command.ChannelIndex < 0 || command.ChannelIndex >= ChannelCount
            || subtopic != QByteArray("channel/" + QByteArray::number(command.ChannelIndex + 1) + "/set"))
            std::abort();
        break;
    case TRemoteCommand::Pattern:
        if (subtopic != QByteArrayView("pattern/set"))
            std::abort();
        break;
    case TRemoteCommand::UnknownTopic:
    case TRemoteCommand::BadPayload:
        break;
    default:
        std::abort();
    }

    // The pattern reader on its own: whatever it accepts, it reads back the
    // same from the value written in its own base.
    if (const auto value = ParsePattern(payload)) {
        const bool hex = payload.size() > 2 && (payload[1] == 'x' || payload[1] == 'X');
        const bool binary = payload.size() > 2 && (payload[1] == 'b' || payload[1] == 'B');
        const QByteArray written = hex ? "0x" + QByteArray::number(*value, 16)
            : binary                   ? "0b" + QByteArray::number(*value, 2)
                                       : QByteArray::number(*value);
        if (ParsePattern(written) != value)
            std::abort();
        // No form takes a blank, a sign or a bare prefix.
        if (payload.contains(' ') || payload.startsWith('-') || payload.startsWith('+'))
            std::abort();
    }

    const QString logged = PayloadForLog(payload);
    if (logged.size() > 200)
        std::abort();
    return 0;
}
