#include "midi/background_open_library.h"

#include <system_error>

namespace varnolet {

BackgroundOpenLibrary::BackgroundOpenLibrary(MidiIoLibrary& library, std::string_view deviceName)
    : library_(library), deviceName_(deviceName) {
    const auto open = [this] { return library_.OpenA(deviceName_); };
    try {
        opening_ = std::async(std::launch::async, open);
    } catch (const std::system_error&) {
        // No thread to be had (too little memory for its stack): the device is opened when
        // it is first asked for, on the caller's thread, and says itself if it cannot be.
        opening_ = std::async(std::launch::deferred, open);
    }
}

BackgroundOpenLibrary::~BackgroundOpenLibrary() {
    if (const MidiOutHandle unclaimed = TakeOpened()) library_.Close(unclaimed);
}

MidiOutHandle BackgroundOpenLibrary::TakeOpened() {
    if (!opening_.valid()) return 0;
    return opening_.get();
}

void BackgroundOpenLibrary::WaitForWorker() const {
    if (opening_.valid()) opening_.wait();
}

MidiOutHandle BackgroundOpenLibrary::OpenA(std::string_view deviceName) {
    if (opening_.valid() && deviceName == deviceName_) return TakeOpened();
    // Another device: the worker must be done first, and what it opened stays for the
    // destructor to close.
    WaitForWorker();
    return library_.OpenA(deviceName);
}

long BackgroundOpenLibrary::PutMIDIMessage(MidiOutHandle handle, const std::uint8_t* message, std::size_t length) {
    WaitForWorker();
    return library_.PutMIDIMessage(handle, message, length);
}

long BackgroundOpenLibrary::Close(MidiOutHandle handle) {
    WaitForWorker();
    return library_.Close(handle);
}

}  // namespace varnolet
