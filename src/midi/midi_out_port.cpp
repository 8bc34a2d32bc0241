/*
 * Opens a device through the MIDI library and forwards notes to it while the nonzero handle lasts.
 */
#include "midi/midi_out_port.h"

#include "midi/channel_message.h"

namespace varnolet {

void MidiOutPort::Open() { handle_ = library_.OpenA(MidiOutDeviceName); }

void MidiOutPort::SendNote(std::uint8_t key, std::uint8_t velocity) {
    if (!IsOpen()) return;
    const ChannelMessage message = ChannelMessage::Of(message_kind::NoteOn, 0, key, velocity);
    library_.PutMIDIMessage(handle_, message.bytes.data(), message.length);
}

void MidiOutPort::Close() {
    if (!IsOpen()) return;
    library_.Close(handle_);
    // Without this a second Close would close the same handle again.
    handle_ = 0;
}

}  // namespace varnolet
