#pragma once

#include <memory>
#include <string_view>

#include "midi/midi_io_library.h"

namespace varnolet {

// Stands where the MIDI library stands: the device "Microsoft GS Wavetable Synth" is
// an embedded General MIDI synthesizer playing to the platform's audio server.
class FluidSynthLibrary final : public MidiIoLibrary {
public:
    FluidSynthLibrary();
    ~FluidSynthLibrary() override;  // releases a device still open

    MidiOutHandle OpenA(std::string_view deviceName) override;
    long PutMIDIMessage(MidiOutHandle handle, const std::uint8_t* message, std::size_t length) override;
    long Close(MidiOutHandle handle) override;

private:
    struct Device;
    std::unique_ptr<Device> device_;
};

}  // namespace varnolet
