#pragma once

#include <memory>

#include "midi/midi_io_library.h"

namespace varnolet {

// The MIDI library of the platform the program was built for. Each platform's build
// compiles exactly one definition of this.
std::unique_ptr<MidiIoLibrary> MakeSystemMidiLibrary();

}  // namespace varnolet
