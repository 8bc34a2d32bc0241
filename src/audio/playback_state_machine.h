#pragma once

#include <chrono>
#include <cstddef>

#include "audio/audio_output.h"
#include "audio/sample_rate.h"

namespace varnolet {

// What the state machine asks of the audio system under it. Each request is carried
// out before the call returns; the answers come back as the machine's On... calls.
class PlaybackBackend {
public:
    virtual ~PlaybackBackend() = default;

    // Begins connecting and opening a stopped stream; answered by OnConnected() or
    // OnConnectionFailed().
    virtual void Connect() = 0;
    // Drops the stream and the connection, without an answer.
    virtual void Disconnect() = 0;
    // Renders at once what the stream can take and starts playing it.
    virtual void Start() = 0;
    // Stops the stream and drops the little sound still buffered, so the next start
    // plays the new note first.
    virtual void Stop() = 0;
    // One timer at a time: a new one replaces the last. Answered by OnTimer().
    virtual void StartTimer(std::chrono::milliseconds delay) = 0;
    // No timer, so a connected output sleeps undisturbed.
    virtual void CancelTimer() = 0;
};

// When the output sleeps, plays, and tries the server again. Silent means idle: once
// the last voice has died away and its sound has played out the stream stops, and the
// next note starts it at once. A lost server is tried again after a short back-off,
// forever, with no busy loop. Not thread-safe: the output calls it under its own lock.
class PlaybackStateMachine {
public:
    struct Timing {
        std::chrono::milliseconds openTimeout{2000};     // the first connection
        std::chrono::milliseconds connectTimeout{2000};  // each later one
        std::chrono::milliseconds firstRetry{100};
        std::chrono::milliseconds longestRetry{400};     // so a press a second after the server is back sounds
        std::size_t tailFrames = static_cast<std::size_t>(OutputSampleRate / 20);  // 50 ms of silence after the last voice
    };

    PlaybackStateMachine(PlaybackBackend& backend, Timing timing) : backend_(backend), timing_(timing) {}

    AudioOutputState State() const { return state_; }
    // The first connection has ended one way or the other.
    bool OpenIsOver() const { return state_ != AudioOutputState::Closed && state_ != AudioOutputState::Opening; }

    void Open();
    void Close();

    // The stream is ready, stopped; sounding says whether voices are waiting for it.
    void OnConnected(bool sounding);
    // Refused, failed, or the server went away.
    void OnConnectionFailed();
    void OnTimer();
    // A message was handed to the synthesizer.
    void OnNote();
    // The stream took frames; sounding says whether any voice sounds after them.
    void OnRendered(std::size_t frames, bool sounding);

private:
    void WaitForServer();

    PlaybackBackend& backend_;
    Timing timing_;
    AudioOutputState state_ = AudioOutputState::Closed;
    std::chrono::milliseconds retry_{0};
    std::size_t tailLeft_ = 0;
};

}  // namespace varnolet
