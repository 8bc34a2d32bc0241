#include "winmm/winmm_library.h"

#include <cstring>
#include <string_view>

namespace varnolet {
namespace {

std::string_view DeviceName(const WinmmMidiOutCaps& caps) {
    return {caps.szPname, ::strnlen(caps.szPname, sizeof caps.szPname)};
}

}  // namespace

MidiOutHandle WinmmLibrary::OpenA(std::string_view deviceName) {
    const std::uint32_t count = winmm_.midiOutGetNumDevs();
    for (std::uint32_t deviceId = 0; deviceId < count; ++deviceId) {
        WinmmMidiOutCaps caps{};
        if (winmm_.midiOutGetDevCapsA(deviceId, &caps, sizeof caps) != NoError) continue;
        // Exactly the given name: a longer name or another case is another device.
        if (DeviceName(caps) != deviceName) continue;

        WinmmMidiOut midiOut = nullptr;
        if (winmm_.midiOutOpen(&midiOut, deviceId, 0, 0, CallbackNull) != NoError || midiOut == nullptr) {
            continue;  // busy or broken; another output of the same name may answer
        }
        do {
            ++lastHandle_;  // never 0, which means "not open"
        } while (lastHandle_ == 0 || open_.contains(lastHandle_));
        open_.emplace(lastHandle_, midiOut);
        return lastHandle_;
    }
    return 0;
}

std::uint32_t WinmmLibrary::PackShortMessage(const std::uint8_t* message, std::size_t length) {
    std::uint32_t packed = 0;
    for (std::size_t i = 0; i < length; ++i) packed |= static_cast<std::uint32_t>(message[i]) << (8 * i);
    return packed;
}

long WinmmLibrary::PutMIDIMessage(MidiOutHandle handle, const std::uint8_t* message, std::size_t length) {
    const auto found = open_.find(handle);
    if (found == open_.end()) return InvalidHandle;
    if (message == nullptr || length == 0 || length > 3) return InvalidParameter;
    return winmm_.midiOutShortMsg(found->second, PackShortMessage(message, length));
}

long WinmmLibrary::Close(MidiOutHandle handle) {
    const auto found = open_.find(handle);
    if (found == open_.end()) return InvalidHandle;
    const WinmmMidiOut midiOut = found->second;
    open_.erase(found);
    // Straight to close: no reset, so nothing reaches the device on the way out.
    return winmm_.midiOutClose(midiOut);
}

}  // namespace varnolet
