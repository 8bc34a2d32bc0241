#include "app/system_midi_library.h"

#include <cstdlib>

#include "synth/synthesizer_midi_library.h"

namespace varnolet {

// On a Linux desktop the device name is answered by the embedded synthesizer.
std::unique_ptr<MidiIoLibrary> MakeSystemMidiLibrary() {
    // Asked for a JACK client, libjack starts a JACK server of its own when none runs,
    // which could take the sound card from under the desktop. The program only ever
    // joins a server that runs. Set while the process has one thread, and only when the
    // user has not chosen otherwise.
    setenv("JACK_NO_START_SERVER", "1", 0);
    return std::make_unique<SynthesizerMidiLibrary>();
}

}  // namespace varnolet
