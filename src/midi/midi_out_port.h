#pragma once

#include <cstdint>
#include <string_view>

#include "midi/midi_io_library.h"

namespace varnolet {

inline constexpr std::string_view MidiOutDeviceName = "Microsoft GS Wavetable Synth";

// The program's one path to sound: opens the output device at start-up, sends note
// messages on the first channel, closes the device at shut-down.
class MidiOutPort {
public:
    static constexpr std::uint8_t PressVelocity = 100;
    static constexpr std::uint8_t ReleaseVelocity = 0;  // a note-on at 0 ends the note

    explicit MidiOutPort(MidiIoLibrary& library) : library_(library) {}
    MidiOutPort(const MidiOutPort&) = delete;
    MidiOutPort& operator=(const MidiOutPort&) = delete;

    void Open();
    bool IsOpen() const { return handle_ != 0; }
    MidiOutHandle Handle() const { return handle_; }

    // Sends a note-on for key at velocity; does nothing while the port is closed.
    void SendNote(std::uint8_t key, std::uint8_t velocity);

    // Releases the device once; later calls do nothing.
    void Close();

private:
    MidiIoLibrary& library_;
    MidiOutHandle handle_ = 0;
};

}  // namespace varnolet
