/*
 * Decides when the stream runs and when the server is tried again, turning events into backend
 * requests. A note starts an idle stream, rendered blocks carry it through the tail back to idle,
 * and a lost connection alternates between waiting and reconnecting. Failure while first opening
 * is final. State changes before the backend is called, since a backend may report back from
 * inside the call.
 */
#include "audio/playback_state_machine.h"

#include <algorithm>

namespace varnolet {

using State = AudioOutputState;

const char* AudioOutputStateName(AudioOutputState state) {
    switch (state) {
    case State::Closed: return "closed";
    case State::Opening: return "opening";
    case State::Idle: return "idle";
    case State::Sounding: return "sounding";
    case State::Tail: return "tail";
    case State::WaitingForServer: return "waiting for server";
    case State::Reconnecting: return "reconnecting";
    case State::Failed: return "failed";
    }
    return "?";
}

void PlaybackStateMachine::Open() {
    if (state_ != State::Closed) return;
    state_ = State::Opening;
    retry_ = timing_.firstRetry;
    backend_.StartTimer(timing_.openTimeout);
    backend_.Connect();
}

void PlaybackStateMachine::Close() {
    if (state_ == State::Closed) return;
    state_ = State::Closed;
    backend_.Disconnect();
}

void PlaybackStateMachine::OnConnected(bool sounding) {
    if (state_ != State::Opening && state_ != State::Reconnecting) return;
    retry_ = timing_.firstRetry;
    state_ = State::Idle;
    // Otherwise the connect timeout would still wake an idle output.
    backend_.CancelTimer();
    // A key held while the server was away sounds as soon as it is back.
    if (sounding) OnNote();
}

void PlaybackStateMachine::OnConnectionFailed() {
    switch (state_) {
    case State::Opening:
        state_ = State::Failed;
        backend_.Disconnect();
        break;
    case State::Idle:
    case State::Sounding:
    case State::Tail:
    case State::Reconnecting:
        WaitForServer();
        break;
    case State::Closed:
    case State::WaitingForServer:
    case State::Failed:
        break;
    }
}

void PlaybackStateMachine::OnTimer() {
    switch (state_) {
    case State::Opening:  // the server accepted and never answered
        state_ = State::Failed;
        backend_.Disconnect();
        break;
    case State::Reconnecting:
        WaitForServer();
        break;
    case State::WaitingForServer:
        state_ = State::Reconnecting;
        // Set before Connect(), which may fail at once and start the retry timer; the other order
        // would replace that timer.
        backend_.StartTimer(timing_.connectTimeout);
        backend_.Connect();
        break;
    default:
        break;  // a timer of an earlier state
    }
}

void PlaybackStateMachine::OnNote() {
    if (state_ == State::Idle) {
        state_ = State::Sounding;
        backend_.Start();
    } else if (state_ == State::Tail) {
        // The stream is still running, so it needs no Start().
        state_ = State::Sounding;
    }
}

void PlaybackStateMachine::OnRendered(std::size_t frames, bool sounding) {
    if (state_ == State::Sounding && !sounding) {
        state_ = State::Tail;
        tailLeft_ = timing_.tailFrames;
    } else if (state_ == State::Tail && sounding) {
        state_ = State::Sounding;
    } else if (state_ == State::Tail) {
        // The min keeps the unsigned count from wrapping. With 2400 tail frames and silent blocks
        // of 1024, it goes 1376, 352, 0, and the third block stops the stream.
        tailLeft_ -= std::min(tailLeft_, frames);
        if (tailLeft_ == 0) {
            state_ = State::Idle;
            backend_.Stop();
        }
    }
}

void PlaybackStateMachine::WaitForServer() {
    state_ = State::WaitingForServer;
    backend_.Disconnect();
    backend_.StartTimer(retry_);
    // With the default timing the waits run 100, 200, 400, 400 ms, until a connection resets them.
    retry_ = std::min(retry_ * 2, timing_.longestRetry);
}

}  // namespace varnolet
