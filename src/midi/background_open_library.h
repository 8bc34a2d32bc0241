#pragma once

#include <future>
#include <string>
#include <string_view>

#include "midi/midi_io_library.h"

namespace varnolet {

// Opens the device on a worker thread from the moment it is built, so that the
// synthesizer starts while the window is being made. The first OpenA for that device
// waits for the worker and hands over its result; every other call goes straight to
// the wrapped library on the caller's thread, after the worker is done.
class BackgroundOpenLibrary final : public MidiIoLibrary {
public:
    BackgroundOpenLibrary(MidiIoLibrary& library, std::string_view deviceName);
    BackgroundOpenLibrary(const BackgroundOpenLibrary&) = delete;
    BackgroundOpenLibrary& operator=(const BackgroundOpenLibrary&) = delete;
    // Waits for the worker; a device it opened that nobody took is closed.
    ~BackgroundOpenLibrary() override;

    MidiOutHandle OpenA(std::string_view deviceName) override;
    long PutMIDIMessage(MidiOutHandle handle, const std::uint8_t* message, std::size_t length) override;
    long Close(MidiOutHandle handle) override;

private:
    // The worker's result, once: 0 when it has been handed over or never ran.
    MidiOutHandle TakeOpened();
    // The wrapped library is called from one thread at a time.
    void WaitForWorker() const;

    MidiIoLibrary& library_;
    const std::string deviceName_;
    std::future<MidiOutHandle> opening_;
};

}  // namespace varnolet
