#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace varnolet {

// 0 means "not open".
using MidiOutHandle = std::uint32_t;

// The MIDI library the port talks to: open a named output device, put one short
// message on it, close it. Results other than the handle carry no meaning here.
class MidiIoLibrary {
public:
    virtual ~MidiIoLibrary() = default;

    // A nonzero handle when the device is open, 0 when it cannot be opened.
    virtual MidiOutHandle OpenA(std::string_view deviceName) = 0;
    // The message is passed on to the device before the call returns.
    virtual long PutMIDIMessage(MidiOutHandle handle, const std::uint8_t* message, std::size_t length) = 0;
    virtual long Close(MidiOutHandle handle) = 0;
};

}  // namespace varnolet
