#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/pulse/pulse_api.h"

namespace varnolet::testing_support {

// libpulse's functions as the PulseAudio output calls them, over a server that lives in
// the test: nothing runs on a thread of its own, and the test moves the server on. The
// stream's sound is kept frame by frame (the left channel), so a test reads exactly
// what a listener would hear from any moment on.
//
//   FakePulseApi fake;
//   auto output = PulseAudioOutput::Open(fake.Api(), source, settings, &why);
//   source.Post(...); output->Wake(); fake.DeliverWakeUps();
//   fake.Play(256);              // the server plays 256 frames and asks for more
//   fake.AnswerTimingRequests(); // a release asked where the server reads
//   fake.Heard(from, count);
// One at a time: the functions reach the fake through a pointer of the process.
class FakePulseApi {
public:
    FakePulseApi();
    ~FakePulseApi();
    FakePulseApi(const FakePulseApi&) = delete;
    FakePulseApi& operator=(const FakePulseApi&) = delete;

    const PulseApi& Api() const { return api_; }

    // The output's thread woke for the messages handed over.
    void DeliverWakeUps();
    // The server plays that many frames (nothing while the stream is stopped): a buffer
    // that runs dry is an underflow, then the server asks for what is missing.
    void Play(std::size_t frames);
    void AnswerTimingRequests();
    // The server dies at once, as a killed one does: what it buffered is lost, and while
    // it is away it refuses the output's tries. Back, it takes the next one.
    void ServerGoesAway();
    void ServerComesBack() { away_ = false; }
    // The output's timer runs out (its back-off before trying the server again); false
    // when none is set.
    bool FireTimer();

    // Where the server reads next: what has been heard ends there.
    std::size_t ReadFrame() const { return read_; }
    std::size_t Buffered() const { return write_ > read_ ? write_ - read_ : 0; }
    bool Corked() const { return corked_; }
    // The left channel from that frame on, as written (what a listener hears once read).
    std::vector<float> Heard(std::size_t from, std::size_t count) const;
    std::size_t TargetFrames() const { return attributes_.tlength / FrameBytes; }
    std::size_t RequestFrames() const { return attributes_.minreq / FrameBytes; }

    static constexpr std::size_t FrameBytes = 2 * sizeof(float);

private:
    friend struct FakePulseCalls;

    PulseApi api_;
    pa_mainloop_api loopApi_{};
    // What the output registered, and the one stream.
    pa_io_event_cb_t wakeUp_ = nullptr;
    void* wakeUpData_ = nullptr;
    int wakeFd_ = -1;
    pa_context_notify_cb_t contextState_ = nullptr;
    void* contextData_ = nullptr;
    pa_stream_notify_cb_t streamState_ = nullptr;
    void* streamData_ = nullptr;
    pa_stream_request_cb_t write_cb_ = nullptr;
    void* writeData_ = nullptr;
    pa_stream_notify_cb_t underflow_ = nullptr;
    void* underflowData_ = nullptr;
    pa_time_event_cb_t timer_ = nullptr;
    void* timerData_ = nullptr;
    bool timerSet_ = false;
    bool away_ = false;
    std::vector<std::pair<pa_stream_success_cb_t, void*>> timingRequests_;
    pa_context_state_t contextStateNow_ = PA_CONTEXT_UNCONNECTED;
    pa_stream_state_t streamStateNow_ = PA_STREAM_UNCONNECTED;
    pa_buffer_attr attributes_{};
    pa_timing_info timing_{};
    bool corked_ = true;

    std::vector<float> sound_;       // by frame
    std::vector<float> writeBuffer_; // what begin_write lends
    std::size_t read_ = 0;
    std::size_t write_ = 0;
};

}  // namespace varnolet::testing_support
