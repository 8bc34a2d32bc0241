#pragma once

#include <memory>
#include <string_view>

#include "midi/midi_io_library.h"

namespace varnolet {

// Stands where the MIDI library stands: the device "Microsoft GS Wavetable Synth" is
// an embedded General MIDI synthesizer playing to the platform's audio server.
class FluidSynthLibrary final : public MidiIoLibrary {
public:
    // A press sounds within a few milliseconds: the audio server is asked for one
    // short period at a time.
    static constexpr int AudioPeriodSize = 64;
    static constexpr int AudioPeriods = 2;
    static constexpr double SampleRate = 44100.0;
    // Only the piano is ever played, so only its samples are loaded: the device opens
    // several times faster in a fraction of the memory, and as the piano's samples load
    // with the soundfont, the first press waits for nothing.
    static constexpr bool DynamicSampleLoading = true;

    FluidSynthLibrary();
    ~FluidSynthLibrary() override;  // releases a device still open

    MidiOutHandle OpenA(std::string_view deviceName) override;
    long PutMIDIMessage(MidiOutHandle handle, const std::uint8_t* message, std::size_t length) override;
    long Close(MidiOutHandle handle) override;

private:
    struct Device;
    std::unique_ptr<Device> device_;
    MidiOutHandle lastHandle_ = 0;
};

}  // namespace varnolet
