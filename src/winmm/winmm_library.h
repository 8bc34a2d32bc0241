#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string_view>
#include <utility>

#include "midi/midi_io_library.h"

namespace varnolet {

// What WinMM tells about one MIDI output, laid out as its MIDIOUTCAPSA.
struct WinmmMidiOutCaps {
    std::uint16_t wMid;
    std::uint16_t wPid;
    std::uint32_t vDriverVersion;
    char szPname[32];  // NUL-terminated when shorter than the array
    std::uint16_t wTechnology;
    std::uint16_t wVoices;
    std::uint16_t wNotes;
    std::uint16_t wChannelMask;
    std::uint32_t dwSupport;
};

// WinMM's results: 0 is MMSYSERR_NOERROR.
using WinmmResult = std::uint32_t;
// An open output, WinMM's HMIDIOUT.
using WinmmMidiOut = void*;

// The WinMM functions the library uses, in WinMM's own shapes, so that the logic
// above them runs the same over the real winmm.dll and over a fake.
struct WinmmFunctions {
    std::function<std::uint32_t()> midiOutGetNumDevs;
    std::function<WinmmResult(std::uintptr_t deviceId, WinmmMidiOutCaps* caps, std::uint32_t capsSize)>
        midiOutGetDevCapsA;
    std::function<WinmmResult(WinmmMidiOut* midiOut, std::uint32_t deviceId, std::uintptr_t callback,
                              std::uintptr_t instance, std::uint32_t flags)>
        midiOutOpen;
    std::function<WinmmResult(WinmmMidiOut midiOut, std::uint32_t message)> midiOutShortMsg;
    std::function<WinmmResult(WinmmMidiOut midiOut)> midiOutClose;
};

// The real functions of winmm.dll. Defined in the Windows build only.
WinmmFunctions SystemWinmmFunctions();

// The MIDI library on Windows: a device name opens the WinMM output of exactly that
// name (such as the GS synthesizer every Windows has), and each message goes out as
// one short message.
class WinmmLibrary final : public MidiIoLibrary {
public:
    static constexpr WinmmResult NoError = 0;
    static constexpr WinmmResult InvalidHandle = 5;      // MMSYSERR_INVALHANDLE
    static constexpr WinmmResult InvalidParameter = 11;  // MMSYSERR_INVALPARAM
    static constexpr std::uint32_t CallbackNull = 0;

    explicit WinmmLibrary(WinmmFunctions functions) : winmm_(std::move(functions)) {}

    MidiOutHandle OpenA(std::string_view deviceName) override;
    long PutMIDIMessage(MidiOutHandle handle, const std::uint8_t* message, std::size_t length) override;
    long Close(MidiOutHandle handle) override;

    // One to three message bytes as one short message: the status in the low byte.
    static std::uint32_t PackShortMessage(const std::uint8_t* message, std::size_t length);

private:
    WinmmFunctions winmm_;
    std::map<MidiOutHandle, WinmmMidiOut> open_;
    MidiOutHandle lastHandle_ = 0;
};

}  // namespace varnolet
