#pragma once

#include <cstdint>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "midi/midi_io_library.h"

namespace varnolet::testing_support {

// A library whose opens wait until the test lets them finish, and which logs every
// call with the thread it ran on, so that a test can see what happened on a worker.
class GatedMidiLibrary final : public MidiIoLibrary {
public:
    struct Call {
        std::string what;  // e.g. "OpenA Microsoft GS Wavetable Synth -> 9", "Close 9"
        std::thread::id thread;
    };

    // Successive opens give these handles in turn, then 0.
    explicit GatedMidiLibrary(std::vector<MidiOutHandle> handles) : handles_(std::move(handles)) {}

    void LetOpensFinish() {
        std::call_once(released_, [this] { gate_.set_value(); });
    }

    std::vector<Call> Calls() const {
        const std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<std::string> CallNames() const {
        std::vector<std::string> names;
        for (const Call& call : Calls()) names.push_back(call.what);
        return names;
    }

    MidiOutHandle OpenA(std::string_view deviceName) override {
        opensMayFinish_.wait();
        const std::lock_guard lock(mutex_);
        const MidiOutHandle handle = next_ < handles_.size() ? handles_[next_++] : 0;
        Log("OpenA " + std::string(deviceName) + " -> " + std::to_string(handle));
        return handle;
    }
    long PutMIDIMessage(MidiOutHandle handle, const std::uint8_t*, std::size_t length) override {
        const std::lock_guard lock(mutex_);
        Log("PutMIDIMessage " + std::to_string(handle) + " length " + std::to_string(length));
        return 0;
    }
    long Close(MidiOutHandle handle) override {
        const std::lock_guard lock(mutex_);
        Log("Close " + std::to_string(handle));
        return 0;
    }

private:
    void Log(std::string what) { calls_.push_back({std::move(what), std::this_thread::get_id()}); }

    std::promise<void> gate_;
    std::shared_future<void> opensMayFinish_ = gate_.get_future().share();
    std::once_flag released_;
    mutable std::mutex mutex_;
    std::vector<MidiOutHandle> handles_;
    std::size_t next_ = 0;
    std::vector<Call> calls_;
};

}  // namespace varnolet::testing_support
