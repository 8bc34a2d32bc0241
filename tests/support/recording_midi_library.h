#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "midi/midi_io_library.h"

namespace varnolet::testing_support {

// Records every call the port makes, as the device would see it; onOpen lets a test
// look at the program at the moment the device is opened.
class RecordingMidiLibrary final : public MidiIoLibrary {
public:
    MidiOutHandle handleToGive = 7;
    std::function<void()> onOpen;
    std::vector<std::string> openedNames;
    std::vector<std::vector<std::uint8_t>> messages;
    std::vector<MidiOutHandle> messageHandles;
    std::vector<MidiOutHandle> closedHandles;

    MidiOutHandle OpenA(std::string_view deviceName) override {
        openedNames.emplace_back(deviceName);
        if (onOpen) onOpen();
        return handleToGive;
    }
    long PutMIDIMessage(MidiOutHandle handle, const std::uint8_t* message, std::size_t length) override {
        messageHandles.push_back(handle);
        messages.emplace_back(message, message + length);
        return 0;
    }
    long Close(MidiOutHandle handle) override {
        closedHandles.push_back(handle);
        return 0;
    }
};

}  // namespace varnolet::testing_support
