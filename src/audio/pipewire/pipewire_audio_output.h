#pragma once

// The synthesizer's sound through PipeWire's own protocol, with a stream of our own that
// the graph leaves out while nothing sounds.
//
//   std::string why;
//   auto output = PipeWireAudioOutput::Open(source, PipeWireAudioOutput::Settings{}, &why);
//   if (!output) { /* why: "PipeWire at /run/user/1000/pipewire-0: not running" and the like */ }
//   ... hand a message to source, then output->Wake();
//
// Open() waits at most Settings::timing.openTimeout for the server. Afterwards the output
// survives the server: when it goes away it is tried again with a short back-off until
// it is back, and what was not heard meanwhile is dropped.
//
// Two threads: libpipewire's thread loop (the stream's events, the wake-ups, the timers)
// and the graph's data thread, which calls the stream's process callback in the very
// cycle whose sound it asks for. The render happens there, after the messages handed
// over are taken, so a press or release changes the next cycle the graph plays. While
// nothing sounds the stream is inactive: the graph does not schedule it, and neither
// thread wakes. A note makes it active at once, asking the graph for a short quantum
// (node.latency) only while it sounds, and for a short while after (Settings::linger),
// so that the next press soon after need not wait for the graph to take it in again,
// nor for the thread loop: the cycle takes it itself. The synthesizer renders at the
// rate the graph runs at, so nothing is resampled.
// For benchmarks: State() and Counters() (AudioOutputCounters: cycles the graph ran late
// for us, wake-ups of either thread for this stream, blocks and frames rendered,
// reconnections).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/audio_output.h"
#include "audio/playback_state_machine.h"
#include "audio/sample_rate.h"
#include "audio/stream_buffer_size.h"

#include <pipewire/pipewire.h>

namespace varnolet {

struct PipeWireApi;

class PipeWireAudioOutput final : public AudioOutput, private PlaybackBackend {
public:
    struct Settings {
        // The rate rendered at until the graph's own is known.
        double sampleRate = OutputSampleRate;
        // The quantum asked of the graph while a note sounds (normalFrames: 64 frames,
        // 1.3 ms at 48 kHz), doubled after each cycle the graph ran without our sound, up
        // to longestFrames, and back after a quiet spell (stream_buffer_size.h).
        StreamBufferSize::Sizes latency{64, 1024, 0, std::chrono::milliseconds(5000)};
        // The quantum the stream names while it is inactive: as long as the graph's usual,
        // so it never pulls the graph down when it joins it.
        std::size_t idleLatencyFrames = 1024;
        // How long the stream stays in the graph, silent and at the short quantum, after a
        // tail has played out. Joining the graph takes a cycle or two at the quantum the
        // graph ran at without us (up to 1024 frames, 21 ms); a press meanwhile is heard in
        // the next short cycle instead. Zero leaves at once.
        std::chrono::milliseconds linger{2000};
        PlaybackStateMachine::Timing timing{};
        std::string name = "Varnolet";
    };

    // Null, with why set to what was tried and what went wrong, when no server answered.
    // No PipeWire socket: null at once, without loading libpipewire.
    static std::unique_ptr<PipeWireAudioOutput> Open(AudioSource& source, const Settings& settings, std::string* why);
    // The same over the given libpipewire functions (a fake of them, in tests).
    static std::unique_ptr<PipeWireAudioOutput> Open(const PipeWireApi& api, AudioSource& source,
                                                     const Settings& settings, std::string* why);

    ~PipeWireAudioOutput() override;
    PipeWireAudioOutput(const PipeWireAudioOutput&) = delete;
    PipeWireAudioOutput& operator=(const PipeWireAudioOutput&) = delete;

    const char* Name() const override { return "PipeWire"; }
    void Wake() override;
    AudioOutputState State() const override { return state_.load(std::memory_order_acquire); }
    AudioOutputCounters Counters() const override;
    // Whether the data thread, which renders, got real-time scheduling.
    bool Realtime() const { return realtime_.load(); }
    // The quantum now asked while sounding, grown by late cycles.
    std::size_t LatencyFrames() const { return latencyFramesNow_.load(); }
    // The rate the stream plays at: the graph's, once negotiated.
    double SampleRate() const { return rateNow_.load(); }

private:
    // One stream and the connection under it; its callbacks carry it, so those of a
    // stream already given up are told apart from the current one's.
    struct Connection {
        PipeWireAudioOutput* output = nullptr;
        pw_stream* stream = nullptr;
        bool ready = false;
    };

    PipeWireAudioOutput(const PipeWireApi& api, AudioSource& source, const Settings& settings);
    bool WaitUntilOpen(std::string* why);

    // PlaybackBackend, on the thread loop (Stop() also on the data thread), under lock_.
    void Connect() override;
    void Disconnect() override;
    void Start() override;
    void Stop() override;
    void StartTimer(std::chrono::milliseconds delay) override;
    void CancelTimer() override;

    void Publish();  // mirrors the machine's state for other threads, from the thread loop
    void Fail(std::string why);
    void RaiseLoopOnce();
    void RaiseDataOnce();
    void TellLatency(std::size_t frames);
    void OnReady();
    void OnRate(std::uint32_t rate);
    void Render(Connection& connection);

    static void OnStreamState(void* data, pw_stream_state old, pw_stream_state state, const char* error);
    static void OnParamChanged(void* data, std::uint32_t id, const spa_pod* param);
    static void OnProcess(void* data);
    static void OnWakeUp(void* self, std::uint64_t count);
    static void OnStopWanted(void* self, std::uint64_t count);
    static void OnLatencyChanged(void* self, std::uint64_t count);
    static void OnReap(void* self, std::uint64_t count);
    static void OnStartedInCycle(void* self, std::uint64_t count);
    static void OnTimer(void* self, std::uint64_t expirations);
    static void OnLingerOver(void* self, std::uint64_t expirations);
    void Linger(bool on);
    void LeaveGraph();

    static const pw_stream_events StreamEvents;

    const PipeWireApi& api_;
    AudioSource& source_;
    Settings settings_;

    pw_thread_loop* threadLoop_ = nullptr;
    pw_loop* loop_ = nullptr;
    spa_source* wakeEvent_ = nullptr;
    spa_source* stopEvent_ = nullptr;
    spa_source* latencyEvent_ = nullptr;
    spa_source* reapEvent_ = nullptr;
    spa_source* startedEvent_ = nullptr;
    spa_source* timer_ = nullptr;
    spa_source* lingerTimer_ = nullptr;

    // Taken by the thread loop whenever it touches what follows; only tried by the data
    // thread, which plays silence for a cycle rather than wait. Recursive: libpipewire
    // may call back into the output from inside a call the output makes.
    std::recursive_mutex lock_;
    PlaybackStateMachine machine_;
    StreamBufferSize latency_;
    std::unique_ptr<Connection> connection_;
    std::vector<std::unique_ptr<Connection>> doomed_;  // given up, destroyed from the loop soon after
    double rate_;
    bool active_ = false;
    bool loopRaised_ = false;
    bool everConnected_ = false;
    bool inCycle_ = false;  // Start() called from the data thread's render
    std::string lastError_;

    // The data thread's own.
    bool dataRaised_ = false;
    bool haveTicks_ = false;
    int settling_ = 0;
    std::uint64_t lastTicks_ = 0;
    std::uint64_t lastFrames_ = 0;

    std::atomic<bool> stopWanted_{false};
    std::atomic<bool> restartTicks_{true};
    std::mutex openMutex_;
    std::condition_variable openChanged_;
    std::atomic<AudioOutputState> state_{AudioOutputState::Closed};
    std::atomic<bool> realtime_{false};
    std::atomic<std::size_t> latencyFramesNow_{0};
    std::atomic<double> rateNow_{0.0};
    std::atomic<std::uint64_t> underflows_{0};
    std::atomic<std::uint64_t> wakeups_{0};
    std::atomic<std::uint64_t> renders_{0};
    std::atomic<std::uint64_t> framesRendered_{0};
    std::atomic<std::uint64_t> reconnections_{0};
};

}  // namespace varnolet
