#pragma once

// The synthesizer's sound through a PulseAudio-protocol server (PulseAudio itself, or
// PipeWire through pipewire-pulse), with a stream of our own that sleeps while nothing
// sounds.
//
//   std::string why;
//   auto output = PulseAudioOutput::Open(source, PulseAudioOutput::Settings{}, &why);
//   if (!output) { /* why: "PulseAudio (...): connection refused" and the like */ }
//   ... hand a message to source, then output->Wake();
//
// Open() waits at most Settings::timing.openTimeout for the server. Afterwards the
// output survives the server: when it goes away, it is tried again with a short
// back-off until it is back. Its thread is libpulse's threaded main loop, raised to
// real-time priority where allowed; it renders from the stream's write requests, and
// at once when a note arrives while the stream is stopped.
// For benchmarks: State() and Counters() (AudioOutputCounters: the underflow callback's
// count, wakeups of the main loop for this stream, blocks and frames rendered,
// reconnections).

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "audio/audio_output.h"
#include "audio/playback_state_machine.h"

#include <pulse/pulseaudio.h>

namespace varnolet {

struct PulseApi;

class PulseAudioOutput final : public AudioOutput, private PlaybackBackend {
public:
    struct Settings {
        double sampleRate = 44100.0;
        // The sound buffered ahead at the server (tlength), 23 ms to begin with. A new
        // note waits for none of it: it is written over what is buffered. A release
        // waits behind it. Each time the server runs dry (a busy machine), the buffer
        // doubles, up to longestBufferFrames.
        std::size_t bufferFrames = 1024;
        std::size_t longestBufferFrames = 4096;
        // The smallest request (minreq): how often the render thread wakes while sounding.
        std::size_t requestFrames = 256;
        // The server sizes the sink's own latency to the buffer, so sound already mixed
        // is as short as the buffer.
        bool adjustLatency = true;
        PlaybackStateMachine::Timing timing{};
        std::string name = "Varnolet";
    };

    // Null, with why set to what was tried and what went wrong, when no server answered.
    static std::unique_ptr<PulseAudioOutput> Open(AudioSource& source, const Settings& settings, std::string* why);

    ~PulseAudioOutput() override;
    PulseAudioOutput(const PulseAudioOutput&) = delete;
    PulseAudioOutput& operator=(const PulseAudioOutput&) = delete;

    const char* Name() const override { return "PulseAudio"; }
    void Wake() override;
    AudioOutputState State() const override { return state_.load(std::memory_order_acquire); }
    AudioOutputCounters Counters() const override;
    // Whether the render thread got real-time scheduling.
    bool Realtime() const { return realtime_.load(); }
    // The buffer now asked of the server, grown by underflows.
    std::size_t BufferFrames() const { return bufferFramesNow_.load(); }

private:
    PulseAudioOutput(const PulseApi& api, AudioSource& source, const Settings& settings);
    bool WaitUntilOpen(std::string* why);

    // PlaybackBackend, on the main loop's thread or under its lock.
    void Connect() override;
    void Disconnect() override;
    void Start() override;
    void Stop() override;
    void StartTimer(std::chrono::milliseconds delay) override;
    void CancelTimer() override;

    void Render(std::size_t bytes, pa_seek_mode_t seek = PA_SEEK_RELATIVE);
    pa_buffer_attr BufferAttributes() const;
    void PlayNoteNow();
    void Publish();  // mirrors the machine's state for other threads
    void Fail(std::string why);
    void RaiseOnce();

    static void OnContextState(pa_context* context, void* self);
    static void OnStreamState(pa_stream* stream, void* self);
    static void OnWrite(pa_stream* stream, std::size_t bytes, void* self);
    static void OnUnderflow(pa_stream* stream, void* self);
    static void OnTimer(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when, void* self);
    static void OnWakeUp(pa_mainloop_api* api, pa_io_event* event, int fd, pa_io_event_flags_t flags, void* self);

    const PulseApi& api_;
    AudioSource& source_;
    Settings settings_;
    PlaybackStateMachine machine_;
    std::size_t frameBytes_ = 2 * sizeof(float);
    std::size_t bufferFrames_;  // grows after underflows

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_mainloop_api* loopApi_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    pa_time_event* timer_ = nullptr;
    pa_io_event* wakeEvent_ = nullptr;
    int wakeFd_ = -1;
    bool raised_ = false;
    bool everConnected_ = false;
    std::string lastError_;

    std::mutex openMutex_;
    std::condition_variable openChanged_;
    std::atomic<AudioOutputState> state_{AudioOutputState::Closed};
    std::atomic<bool> realtime_{false};
    std::atomic<std::size_t> bufferFramesNow_{0};
    std::atomic<std::uint64_t> underflows_{0};
    std::atomic<std::uint64_t> wakeups_{0};
    std::atomic<std::uint64_t> renders_{0};
    std::atomic<std::uint64_t> framesRendered_{0};
    std::atomic<std::uint64_t> reconnections_{0};
};

}  // namespace varnolet
