#include "app/system_midi_library.h"
#include "winmm/winmm_library.h"

namespace varnolet {

// On Windows the device name is answered by WinMM's own outputs.
std::unique_ptr<MidiIoLibrary> MakeSystemMidiLibrary() {
    return std::make_unique<WinmmLibrary>(SystemWinmmFunctions());
}

}  // namespace varnolet
