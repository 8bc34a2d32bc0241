/*
 * Fills a WinmmFunctions table with lambdas that forward to the Windows winmm functions, casting
 * between the project's own types and the Windows ones. The layout checks at compile time are what
 * let the caps pointer pass through uncopied.
 */
#include <windows.h>
#include <mmsystem.h>

#include <cstddef>

#include "winmm/winmm_library.h"

namespace varnolet {

// midiOutGetDevCapsA below reinterprets the caller's caps as MIDIOUTCAPSA, so size and field
// offsets must match or Windows would write fields in the wrong place.
static_assert(sizeof(WinmmMidiOutCaps) == sizeof(MIDIOUTCAPSA));
static_assert(offsetof(WinmmMidiOutCaps, szPname) == offsetof(MIDIOUTCAPSA, szPname));
static_assert(sizeof(WinmmMidiOutCaps::szPname) == sizeof(MIDIOUTCAPSA::szPname));
static_assert(offsetof(WinmmMidiOutCaps, dwSupport) == offsetof(MIDIOUTCAPSA, dwSupport));

WinmmFunctions SystemWinmmFunctions() {
    WinmmFunctions winmm;
    winmm.midiOutGetNumDevs = [] { return static_cast<std::uint32_t>(::midiOutGetNumDevs()); };
    winmm.midiOutGetDevCapsA = [](std::uintptr_t deviceId, WinmmMidiOutCaps* caps, std::uint32_t capsSize) {
        return static_cast<WinmmResult>(
            ::midiOutGetDevCapsA(deviceId, reinterpret_cast<MIDIOUTCAPSA*>(caps), capsSize));
    };
    winmm.midiOutOpen = [](WinmmMidiOut* midiOut, std::uint32_t deviceId, std::uintptr_t callback,
                           std::uintptr_t instance, std::uint32_t flags) {
        // Starts null, so a failed open that sets no handle stores null in *midiOut; midiOut
        // itself must not be null.
        HMIDIOUT opened = nullptr;
        const MMRESULT result = ::midiOutOpen(&opened, deviceId, callback, instance, flags);
        *midiOut = opened;
        return static_cast<WinmmResult>(result);
    };
    winmm.midiOutShortMsg = [](WinmmMidiOut midiOut, std::uint32_t message) {
        return static_cast<WinmmResult>(::midiOutShortMsg(static_cast<HMIDIOUT>(midiOut), message));
    };
    winmm.midiOutClose = [](WinmmMidiOut midiOut) {
        return static_cast<WinmmResult>(::midiOutClose(static_cast<HMIDIOUT>(midiOut)));
    };
    return winmm;
}

}  // namespace varnolet
