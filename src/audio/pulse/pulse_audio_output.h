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
// at once when a note starts or ends: a press is written over the buffered sound from
// the server's read position, and so is a release, once the server has said where it
// reads, with a short cross-fade from the sound it replaces.
// For benchmarks: State() and Counters() (AudioOutputCounters: the underflow callback's
// count, wakeups of the main loop for this stream, blocks and frames rendered,
// reconnections).

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/audio_output.h"
#include "audio/buffered_sound.h"
#include "audio/stream_buffer_size.h"
#include "audio/playback_state_machine.h"
#include "audio/sample_rate.h"

#include <pulse/pulseaudio.h>

namespace varnolet {

struct PulseApi;

class PulseAudioOutput final : public AudioOutput, private PlaybackBackend {
public:
    struct Settings {
        double sampleRate = OutputSampleRate;
        // The sound buffered ahead at the server (tlength, 23 ms to begin with) and the
        // smallest request (minreq: how often the render thread wakes while sounding),
        // grown after underflows for a while (stream_buffer_size.h). Neither a press nor
        // a release waits for the buffer: each is written over it, from the server's
        // read position.
        StreamBufferSize::Sizes buffer{};
        // What the stream asks for while it is stopped (tlength; a quarter of it as the
        // smallest request, so the sink mixes 512 frames, 11.6 ms, ahead): a corked stream
        // still sets its sink's latency, and a sink that never suspends (a plain server)
        // would otherwise mix every 3 ms for nobody. The small buffer is asked for again
        // just before the next note is written; a sink that can rewind what it has mixed
        // (a sound card's) plays that note as promptly as ever, one that cannot plays it
        // after what it mixed ahead, at most those 11.6 ms.
        std::size_t idleFrames = 2048;
        // How long the old sound and the release's cross-fade over (128 frames: 2.9 ms).
        std::size_t fadeFrames = 128;
        // No request for this long while playing: the server was stopped (or this
        // process was). What it buffered meanwhile is dropped when it asks again.
        std::chrono::milliseconds serverStall{500};
        // The server sizes the sink's own latency to the buffer, so sound already mixed
        // is as short as the buffer.
        bool adjustLatency = true;
        PlaybackStateMachine::Timing timing{};
        std::string name = "Varnolet";
    };

    // Null, with why set to what was tried and what went wrong, when no server answered.
    static std::unique_ptr<PulseAudioOutput> Open(AudioSource& source, const Settings& settings, std::string* why);
    // The same over the given libpulse functions (a fake of them, in tests).
    static std::unique_ptr<PulseAudioOutput> Open(const PulseApi& api, AudioSource& source, const Settings& settings,
                                                  std::string* why);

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
    pa_buffer_attr BufferAttributes(bool idle) const;
    void TellBufferSize(bool idle = false);
    void PlayTaken(TakenMessages taken);
    void PlayNoteNow();
    void AskWhereTheServerReads();
    void ReleaseNow(const pa_timing_info& timing);
    bool RecoverFromStall();
    void Publish();  // mirrors the machine's state for other threads
    void Fail(std::string why);
    void RaiseOnce();

    static void OnContextState(pa_context* context, void* self);
    static void OnStreamState(pa_stream* stream, void* self);
    static void OnWrite(pa_stream* stream, std::size_t bytes, void* self);
    static void OnUnderflow(pa_stream* stream, void* self);
    static void OnTimer(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when, void* self);
    static void OnWakeUp(pa_mainloop_api* api, pa_io_event* event, int fd, pa_io_event_flags_t flags, void* self);
    static void OnTimingForRelease(pa_stream* stream, int success, void* self);

    const PulseApi& api_;
    AudioSource& source_;
    Settings settings_;
    PlaybackStateMachine machine_;
    std::size_t frameBytes_ = 2 * sizeof(float);
    StreamBufferSize bufferSize_;
    std::chrono::steady_clock::time_point lastRequest_{};  // the server's last write request, or the start
    BufferedSound written_;
    std::vector<float> fresh_;  // the sound written over a release, kept so the render thread never allocates
    // Each press written over the buffer ends any release rewrite still waiting for
    // the server's read position: the press's already holds the release.
    std::uint64_t pressRewrites_ = 0;
    bool releaseAsked_ = false;
    std::uint64_t releaseAskedAt_ = 0;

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
