#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "audio/pipewire/pipewire_api.h"

namespace varnolet::testing_support {

// libpipewire's functions as the PipeWire output calls them, over a server and a graph
// that live in the test: nothing runs on a thread of its own, and the test runs the
// thread loop's events and the graph's cycles itself. What the graph plays is kept frame
// by frame (the left channel; silence for a cycle the stream sat out), so a test reads
// exactly what a listener would hear in each cycle.
//
//   FakePipeWireApi fake;
//   auto output = PipeWireAudioOutput::Open(fake.Api(), source, settings, &why);
//   source.Press(); output->Wake(); fake.DeliverEvents();  // the thread loop runs
//   fake.Cycle(64);                                        // the graph plays 64 frames
//   fake.HeardLast(64);
// A connection that answers is ready at once; the graph's format (its rate) comes when
// the stream is first made active, as a session manager links it then.
// One at a time: the functions reach the fake through a pointer of the process.
class FakePipeWireApi {
public:
    enum class Server {
        Answers,
        Absent,  // no socket: the connection fails at once
        Silent,  // takes the connection and never answers
    };

    FakePipeWireApi();
    ~FakePipeWireApi();
    FakePipeWireApi(const FakePipeWireApi&) = delete;
    FakePipeWireApi& operator=(const FakePipeWireApi&) = delete;

    const PipeWireApi& Api() const { return api_; }

    // What the next connection finds, and the rate the graph runs at.
    Server server = Server::Answers;
    std::uint32_t graphRate = 48000;

    // Called as the stream's node.latency is set, from inside the call (which the output
    // makes from its thread loop, holding its lock): a graph cycle on another thread then.
    std::function<void()> whileLatencyIsSet;

    // The thread loop runs what was signalled to it, in order.
    void DeliverEvents();
    bool TimerArmed() const;
    std::chrono::milliseconds TimerDelay() const;
    void FireTimer();
    // One graph cycle of that many frames: the stream's process runs while it is active.
    void Cycle(std::size_t frames);
    // A cycle the graph ran without the stream's sound (its render was late), then one with it.
    void LateCycle(std::size_t frames);
    // A cycle the data thread had begun as the stream was made inactive: its process runs
    // once more all the same.
    void CycleJustAfterLeaving(std::size_t frames);
    // The server is killed: the stream hears that its connection is gone.
    void ServerGoesAway();

    bool Active() const;
    // Times the stream was taken out of the graph.
    int Deactivations() const { return deactivations_; }
    // The stream's node.latency as last set ("64/48000").
    const std::string& Latency() const { return latency_; }
    int StreamsAlive() const { return streamsMade_ - streamsDestroyed_; }
    int ProcessCalls() const { return processCalls_; }
    std::vector<float> HeardLast(std::size_t frames) const;

private:
    friend struct FakePipeWireCalls;

    struct Source {
        spa_source source{};
        spa_source_event_func_t event = nullptr;
        spa_source_timer_func_t timer = nullptr;
        void* data = nullptr;
        bool armed = false;
        std::chrono::nanoseconds delay{0};
    };
    struct Stream {
        const pw_stream_events* events = nullptr;
        void* data = nullptr;
        bool connected = false;
        bool active = false;
        bool formatGiven = false;
        bool destroyed = false;
    };

    void Process();
    Stream* Current();

    PipeWireApi api_;
    spa_loop_utils utils_{};
    spa_loop_utils_methods methods_{};
    pw_loop loop_{};
    std::deque<Source> sources_;
    std::deque<Source*> signalled_;
    std::deque<Stream> streams_;
    int streamsMade_ = 0;
    int streamsDestroyed_ = 0;
    int processCalls_ = 0;
    int deactivations_ = 0;
    std::string latency_;

    std::uint64_t ticks_ = 0;
    std::size_t cycleFrames_ = 0;
    std::vector<float> block_;  // the one buffer the stream fills
    spa_chunk chunk_{};
    spa_data data_{};
    spa_buffer buffer_{};
    pw_buffer pwBuffer_{};
    std::vector<float> heard_;
};

}  // namespace varnolet::testing_support
