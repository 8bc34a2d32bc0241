#include "midi/channel_message.h"

namespace varnolet {

std::optional<ChannelMessage> ReadChannelMessage(const std::uint8_t* message, std::size_t length) {
    if (message == nullptr || length == 0) return std::nullopt;
    const std::uint8_t status = message[0];
    // Running status and system messages have no place on this path.
    if (status < 0x80 || status >= 0xF0) return std::nullopt;
    const std::uint8_t kind = status & 0xF0;
    const bool oneDataByte = kind == 0xC0 || kind == 0xD0;  // program change, channel pressure
    if (length != (oneDataByte ? 2U : 3U)) return std::nullopt;
    ChannelMessage read;
    read.length = static_cast<std::uint8_t>(length);
    for (std::size_t i = 0; i < length; ++i) {
        if (i > 0 && message[i] >= 0x80) return std::nullopt;
        read.bytes[i] = message[i];
    }
    return read;
}

}  // namespace varnolet
