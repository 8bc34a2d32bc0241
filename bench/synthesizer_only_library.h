#pragma once

#include <memory>

#include "synth/gm_synthesizer.h"
#include "midi/midi_io_library.h"

namespace varnolet::bench {

// The device as the program opens it, minus the audio server: the messages reach the
// same synthesizer, and its sound is pulled by hand.
class SynthesizerOnlyLibrary final : public MidiIoLibrary {
public:
    MidiOutHandle OpenA(std::string_view deviceName) override;
    long PutMIDIMessage(MidiOutHandle handle, const std::uint8_t* message, std::size_t length) override;
    long Close(MidiOutHandle handle) override;

    GmSynthesizer* Synthesizer() const { return synthesizer_.get(); }

private:
    std::unique_ptr<GmSynthesizer> synthesizer_;
};

}  // namespace varnolet::bench
