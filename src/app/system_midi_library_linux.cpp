#include "synth/synthesizer_midi_library.h"
#include "app/system_midi_library.h"

namespace varnolet {

// On a Linux desktop the device name is answered by the embedded synthesizer.
std::unique_ptr<MidiIoLibrary> MakeSystemMidiLibrary() { return std::make_unique<SynthesizerMidiLibrary>(); }

}  // namespace varnolet
