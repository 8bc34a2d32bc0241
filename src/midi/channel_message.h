#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace varnolet {

// One well-formed short channel message (note on/off, aftertouch, control and program
// change, channel pressure, pitch bend), small enough to be copied between threads.
struct ChannelMessage {
    std::array<std::uint8_t, 3> bytes{};
    std::uint8_t length = 0;

    std::uint8_t Kind() const { return bytes[0] & 0xF0; }
    int Channel() const { return bytes[0] & 0x0F; }
    int Data1() const { return bytes[1]; }
    int Data2() const { return bytes[2]; }
    // A note-on at velocity 0 ends the note, as every receiver reads it.
    bool StartsANote() const { return Kind() == 0x90 && bytes[2] != 0; }
};

// The message in those bytes; nothing for running status, system messages, a wrong
// length or a data byte with its top bit set.
std::optional<ChannelMessage> ReadChannelMessage(const std::uint8_t* message, std::size_t length);

}  // namespace varnolet
