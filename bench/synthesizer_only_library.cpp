/*
 * Answers MIDI calls with a synthesizer held in this process and no audio output: opening creates
 * it, messages go straight into it, closing destroys it.
 */
#include "synthesizer_only_library.h"

#include "synth/synthesizer_midi_library.h"
#include "midi/midi_out_port.h"

namespace varnolet::bench {

MidiOutHandle SynthesizerOnlyLibrary::OpenA(std::string_view deviceName) {
    // One open at a time: until Close, another gets 0, as an unknown name does.
    if (deviceName != MidiOutDeviceName || synthesizer_) return 0;
    GmSynthesizer::Options options;
    options.dynamicSampleLoading = SynthesizerMidiLibrary::DynamicSampleLoading;
    options.sampleRate = OutputSampleRate;
    synthesizer_ = GmSynthesizer::Create(options);
    return synthesizer_ ? 1 : 0;
}

long SynthesizerOnlyLibrary::PutMIDIMessage(MidiOutHandle handle, const std::uint8_t* message, std::size_t length) {
    // 1 is the only handle OpenA gives out.
    if (handle != 1 || !synthesizer_) return -1;
    return synthesizer_->Apply(message, length) ? 0 : -1;
}

long SynthesizerOnlyLibrary::Close(MidiOutHandle handle) {
    if (handle != 1 || !synthesizer_) return -1;
    synthesizer_.reset();
    return 0;
}

}  // namespace varnolet::bench
