#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "audio/audio_output.h"
#include "synth/audio_outputs_in_turn.h"
#include "midi/midi_io_library.h"

namespace varnolet {

struct FluidSynthApi;

// Stands where the MIDI library stands: the device "Microsoft GS Wavetable Synth" is
// an embedded General MIDI synthesizer (FluidSynth, loaded by name at the first open)
// playing through the first audio output that answers: a PipeWire server, else a
// PulseAudio-protocol server, else FluidSynth's own JACK driver, else its ALSA driver. When the device cannot
// open, standard error gets one line saying why in words a user can act on.
//
// OpenA may run on any thread, once the others are done with the library; the calls
// after it may run on another (the window's) thread.
class SynthesizerMidiLibrary final : public MidiIoLibrary {
public:
    using OutputKind = AudioOutputKind;

    struct Options {
        std::string synthesizerLibrary;  // empty: libfluidsynth.so.3
        std::vector<OutputKind> outputs{OutputKind::PipeWire, OutputKind::PulseAudio, OutputKind::Jack,
                                        OutputKind::Alsa};
    };

    // Only the piano is ever played, so only its samples are loaded: the device opens
    // several times faster in a fraction of the memory, and as the piano's samples load
    // with the soundfont, the first press waits for nothing.
    static constexpr bool DynamicSampleLoading = true;

    SynthesizerMidiLibrary();
    explicit SynthesizerMidiLibrary(Options options);
    ~SynthesizerMidiLibrary() override;  // releases a device still open

    MidiOutHandle OpenA(std::string_view deviceName) override;
    long PutMIDIMessage(MidiOutHandle handle, const std::uint8_t* message, std::size_t length) override;
    long Close(MidiOutHandle handle) override;

    // The output the open device plays through, for benchmarks and tests; null while closed.
    const AudioOutput* Output() const;

private:
    struct Device;
    MidiOutHandle OpenDevice();

    Options options_;
    std::unique_ptr<FluidSynthApi> ownApi_;  // for Options::synthesizerLibrary
    std::unique_ptr<Device> device_;
    MidiOutHandle lastHandle_ = 0;
};

}  // namespace varnolet
