#include "midi/midi_out_port.h"

#include <array>

namespace varnolet {

void MidiOutPort::Open() { handle_ = library_.OpenA(MidiOutDeviceName); }

void MidiOutPort::SendNote(std::uint8_t key, std::uint8_t velocity) {
    if (!IsOpen()) return;
    const std::array<std::uint8_t, 3> message{NoteOnStatus, key, velocity};
    library_.PutMIDIMessage(handle_, message.data(), message.size());
}

void MidiOutPort::Close() {
    if (!IsOpen()) return;
    library_.Close(handle_);
    handle_ = 0;
}

}  // namespace varnolet
