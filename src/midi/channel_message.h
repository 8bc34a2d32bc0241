#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace varnolet {

// The kinds of channel message, the top half of the status byte.
namespace message_kind {
inline constexpr std::uint8_t NoteOff = 0x80;
inline constexpr std::uint8_t NoteOn = 0x90;
inline constexpr std::uint8_t KeyPressure = 0xA0;
inline constexpr std::uint8_t ControlChange = 0xB0;
inline constexpr std::uint8_t ProgramChange = 0xC0;
inline constexpr std::uint8_t ChannelPressure = 0xD0;
inline constexpr std::uint8_t PitchBend = 0xE0;
}  // namespace message_kind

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
    // One of these kinds on that channel, with its two data bytes.
    static ChannelMessage Of(std::uint8_t kind, int channel, std::uint8_t data1, std::uint8_t data2) {
        return ChannelMessage{{static_cast<std::uint8_t>(kind | (channel & 0x0F)), data1, data2}, 3};
    }
    bool StartsANote() const { return Kind() == message_kind::NoteOn && bytes[2] != 0; }
    bool EndsANote() const { return Kind() == message_kind::NoteOff || (Kind() == message_kind::NoteOn && bytes[2] == 0); }
};

// The message in those bytes; nothing for running status, system messages, a wrong
// length or a data byte with its top bit set.
std::optional<ChannelMessage> ReadChannelMessage(const std::uint8_t* message, std::size_t length);

}  // namespace varnolet
