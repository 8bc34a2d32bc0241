/*
 * Stands in for libpulse and its server: captureless functions put into the PulseApi table and the
 * main loop's own table record registrations and data in the one live FakePulseApi, reached
 * through a process-wide pointer. A connect that succeeds reports ready before it returns;
 * wake-ups, playback, timers and timing answers happen only when the test calls for them. Sound is
 * one array of left-channel samples indexed by frame, with read_ and write_ as positions in it:
 * writes set write_, Play moves read_, and the gap between is what is buffered. Libpulse counts in
 * bytes, this code in frames of 8 bytes.
 */
#include "fake_pulse_api.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace varnolet::testing_support {
namespace {

FakePulseApi* current = nullptr;

// Handles the output holds and passes back: only their addresses matter.
char loopHandle, contextHandle, streamHandle, operationHandle, timeHandle, ioHandle;

template <typename T>
T* Handle(char& handle) {
    return reinterpret_cast<T*>(&handle);
}

}  // namespace

struct FakePulseCalls {
    static FakePulseApi& Fake() { return *current; }

    static void ContextBecomes(pa_context_state_t state) {
        // Stored before the callback, so a handler that asks for the state sees the new one;
        // StreamBecomes does the same.
        Fake().contextStateNow_ = state;
        if (Fake().contextState_) Fake().contextState_(Handle<pa_context>(contextHandle), Fake().contextData_);
    }

    static void StreamBecomes(pa_stream_state_t state) {
        Fake().streamStateNow_ = state;
        if (Fake().streamState_) Fake().streamState_(Handle<pa_stream>(streamHandle), Fake().streamData_);
    }

    static void Install(PulseApi& api, pa_mainloop_api& loop) {
        api.pa_threaded_mainloop_new = [] { return Handle<pa_threaded_mainloop>(loopHandle); };
        api.pa_threaded_mainloop_free = [](pa_threaded_mainloop*) {};
        api.pa_threaded_mainloop_start = [](pa_threaded_mainloop*) { return 0; };
        api.pa_threaded_mainloop_in_thread = [](pa_threaded_mainloop*) { return 0; };  // never raised
        api.pa_threaded_mainloop_stop = [](pa_threaded_mainloop*) {};
        api.pa_threaded_mainloop_lock = [](pa_threaded_mainloop*) {};
        api.pa_threaded_mainloop_unlock = [](pa_threaded_mainloop*) {};
        api.pa_threaded_mainloop_get_api = [](pa_threaded_mainloop*) { return &Fake().loopApi_; };

        loop.io_new = [](pa_mainloop_api*, int fd, pa_io_event_flags_t, pa_io_event_cb_t callback, void* data) {
            // The descriptor is only kept to be handed back: nothing here polls it, and
            // DeliverWakeUps calls the callback whether or not anything was written to it.
            Fake().wakeFd_ = fd;
            Fake().wakeUp_ = callback;
            Fake().wakeUpData_ = data;
            return Handle<pa_io_event>(ioHandle);
        };
        loop.io_free = [](pa_io_event*) { Fake().wakeUp_ = nullptr; };
        // The timer runs out only when a test says so.
        loop.time_new = [](pa_mainloop_api*, const struct timeval* when, pa_time_event_cb_t callback, void* data) {
            Fake().timer_ = callback;
            Fake().timerData_ = data;
            Fake().timerSet_ = when != nullptr;
            return Handle<pa_time_event>(timeHandle);
        };
        loop.time_restart = [](pa_time_event*, const struct timeval* when) { Fake().timerSet_ = when != nullptr; };
        loop.time_free = [](pa_time_event*) {};

        api.pa_context_new = [](pa_mainloop_api*, const char*) { return Handle<pa_context>(contextHandle); };
        api.pa_context_unref = [](pa_context*) {};
        api.pa_context_set_state_callback = [](pa_context*, pa_context_notify_cb_t callback, void* data) {
            Fake().contextState_ = callback;
            Fake().contextData_ = data;
        };
        api.pa_context_connect = [](pa_context*, const char*, pa_context_flags_t, const pa_spawn_api*) {
            // A refusal is told by the return value alone; the state and its callback are left as
            // they were.
            if (Fake().away_) return -1;
            ContextBecomes(PA_CONTEXT_READY);
            return 0;
        };
        api.pa_context_disconnect = [](pa_context*) { Fake().contextStateNow_ = PA_CONTEXT_TERMINATED; };
        api.pa_context_get_state = [](const pa_context*) { return Fake().contextStateNow_; };
        api.pa_context_errno = [](const pa_context*) { return 0; };
        api.pa_strerror = [](int) { return "fake"; };

        api.pa_stream_new = [](pa_context*, const char*, const pa_sample_spec*, const pa_channel_map*) {
            return Handle<pa_stream>(streamHandle);
        };
        api.pa_stream_unref = [](pa_stream*) {};
        api.pa_stream_set_state_callback = [](pa_stream*, pa_stream_notify_cb_t callback, void* data) {
            Fake().streamState_ = callback;
            Fake().streamData_ = data;
        };
        api.pa_stream_set_write_callback = [](pa_stream*, pa_stream_request_cb_t callback, void* data) {
            Fake().write_cb_ = callback;
            Fake().writeData_ = data;
        };
        api.pa_stream_set_underflow_callback = [](pa_stream*, pa_stream_notify_cb_t callback, void* data) {
            Fake().underflow_ = callback;
            Fake().underflowData_ = data;
        };
        api.pa_stream_connect_playback = [](pa_stream*, const char*, const pa_buffer_attr* attributes,
                                            pa_stream_flags_t flags, const pa_cvolume*, pa_stream*) {
            // Positions are not reset here, so after a reconnect frame numbers run on from where
            // the last stream's reading stopped.
            Fake().attributes_ = *attributes;
            Fake().corked_ = (flags & PA_STREAM_START_CORKED) != 0;
            StreamBecomes(PA_STREAM_READY);
            return 0;
        };
        api.pa_stream_disconnect = [](pa_stream*) {
            Fake().streamStateNow_ = PA_STREAM_TERMINATED;
            return 0;
        };
        api.pa_stream_get_state = [](const pa_stream*) { return Fake().streamStateNow_; };
        api.pa_stream_writable_size = [](const pa_stream*) {
            const std::size_t target = Fake().TargetFrames();
            // With a tlength of 4096 bytes the target is 512 frames; 200 buffered leave 312, or
            // 2496 bytes. The comparison keeps the unsigned subtraction from wrapping when more
            // than the target is buffered.
            return (target > Fake().Buffered() ? target - Fake().Buffered() : 0) * FakePulseApi::FrameBytes;
        };
        api.pa_stream_begin_write = [](pa_stream*, void** data, std::size_t* bytes) {
            // *bytes is taken as the exact size to lend, so it must be set on entry. Each call
            // reuses the one buffer, zeroed.
            Fake().writeBuffer_.assign(*bytes / sizeof(float), 0.0F);
            *data = Fake().writeBuffer_.data();
            return 0;
        };
        api.pa_stream_cancel_write = [](pa_stream*) { return 0; };
        api.pa_stream_write = [](pa_stream*, const void* data, std::size_t bytes, pa_free_cb_t, std::int64_t offset,
                                 pa_seek_mode_t seek) {
            FakePulseApi& fake = Fake();
            // Seeks from the read position or absolute ones can land on sound already buffered and
            // replace it; other modes count from write_. With read_ at 1000, an offset of 512
            // bytes and 32 frames, the samples go to 1064 and write_ becomes 1096, even if it was
            // further on before.
            const std::int64_t base = seek == PA_SEEK_RELATIVE_ON_READ ? static_cast<std::int64_t>(fake.read_)
                                      : seek == PA_SEEK_ABSOLUTE       ? 0
                                                                       : static_cast<std::int64_t>(fake.write_);
            // FrameBytes is unsigned; without the cast a negative offset would divide as a huge
            // number. The sum must not fall below zero.
            const auto at = static_cast<std::size_t>(base + offset / static_cast<std::int64_t>(FakePulseApi::FrameBytes));
            const std::size_t frames = bytes / FakePulseApi::FrameBytes;
            if (fake.sound_.size() < at + frames) fake.sound_.resize(at + frames, 0.0F);
            const float* samples = static_cast<const float*>(data);
            for (std::size_t i = 0; i < frames; ++i) fake.sound_[at + i] = samples[2 * i];
            fake.write_ = at + frames;
            return 0;
        };
        api.pa_stream_cork = [](pa_stream*, int cork, pa_stream_success_cb_t, void*) {
            Fake().corked_ = cork != 0;
            return Handle<pa_operation>(operationHandle);
        };
        api.pa_stream_flush = [](pa_stream*, pa_stream_success_cb_t, void*) {
            // The dropped samples stay in sound_ past write_, and Heard still returns them until
            // something overwrites or cuts them.
            Fake().write_ = Fake().read_;
            return Handle<pa_operation>(operationHandle);
        };
        api.pa_stream_set_buffer_attr = [](pa_stream*, const pa_buffer_attr* attributes, pa_stream_success_cb_t,
                                           void*) {
            Fake().attributes_ = *attributes;
            return Handle<pa_operation>(operationHandle);
        };
        api.pa_stream_update_timing_info = [](pa_stream*, pa_stream_success_cb_t callback, void* data) {
            // Kept until AnswerTimingRequests, so a test can let the server play on between the
            // question and the answer.
            Fake().timingRequests_.emplace_back(callback, data);
            return Handle<pa_operation>(operationHandle);
        };
        api.pa_stream_get_timing_info = [](pa_stream*) -> const pa_timing_info* { return &Fake().timing_; };
        api.pa_operation_unref = [](pa_operation*) {};
    }
};

FakePulseApi::FakePulseApi() {
    current = this;
    FakePulseCalls::Install(api_, loopApi_);
}

FakePulseApi::~FakePulseApi() { current = nullptr; }

void FakePulseApi::DeliverWakeUps() {
    if (wakeUp_) wakeUp_(&loopApi_, Handle<pa_io_event>(ioHandle), wakeFd_, PA_IO_EVENT_INPUT, wakeUpData_);
}

void FakePulseApi::Play(std::size_t frames) {
    if (corked_) return;
    read_ += frames;
    // With 256 frames buffered, Play(300) takes read_ 44 past write_: those 44 become silence,
    // write_ catches up and one underflow is reported.
    if (read_ > write_) {
        // What was never written plays as silence.
        if (sound_.size() < read_) sound_.resize(read_, 0.0F);
        // Needed besides the resize, as a flush or a write further back leaves old samples in
        // sound_ beyond write_.
        std::fill(sound_.begin() + static_cast<long>(write_), sound_.begin() + static_cast<long>(read_), 0.0F);
        write_ = read_;
        if (underflow_) underflow_(Handle<pa_stream>(streamHandle), underflowData_);
    }
    // Worked out after the underflow callback, which may itself have written. With a target of 512
    // and a minreq of 128 frames, 400 buffered lack 112 and no request goes out; 384 lack 128 and
    // the callback is asked for 1024 bytes.
    const std::size_t missing = TargetFrames() > Buffered() ? TargetFrames() - Buffered() : 0;
    if (write_cb_ && missing >= RequestFrames() && missing > 0) {
        write_cb_(Handle<pa_stream>(streamHandle), missing * FrameBytes, writeData_);
    }
}

void FakePulseApi::ServerGoesAway() {
    // Set first, so a reconnect tried from the context callback is refused.
    away_ = true;
    write_ = read_;
    sound_.resize(std::min(sound_.size(), read_));  // never heard
    timingRequests_.clear();
    FakePulseCalls::ContextBecomes(PA_CONTEXT_FAILED);
}

bool FakePulseApi::FireTimer() {
    if (!timerSet_ || !timer_) return false;
    // Cleared first, so the callback can set the timer again with time_restart.
    timerSet_ = false;
    timer_(&loopApi_, Handle<pa_time_event>(timeHandle), nullptr, timerData_);
    return true;
}

void FakePulseApi::AnswerTimingRequests() {
    // Taken out first, so a request made from a callback waits for the next call instead of
    // changing the vector being walked.
    const auto requests = std::move(timingRequests_);
    timingRequests_.clear();
    for (const auto& [callback, data] : requests) {
        // Filled afresh for each callback, since the one before may have written. Indices are in
        // bytes: 256 frames read give 2048.
        timing_ = pa_timing_info{};
        timing_.read_index = static_cast<std::int64_t>(read_ * FrameBytes);
        timing_.write_index = static_cast<std::int64_t>(write_ * FrameBytes);
        callback(Handle<pa_stream>(streamHandle), 1, data);
    }
}

std::vector<float> FakePulseApi::Heard(std::size_t from, std::size_t count) const {
    std::vector<float> heard(count, 0.0F);
    // Frames past the end of sound_ stay 0: with 100 frames kept, from 90 and count 20 give 10
    // samples and 10 zeros.
    for (std::size_t i = 0; i < count && from + i < sound_.size(); ++i) heard[i] = sound_[from + i];
    return heard;
}

}  // namespace varnolet::testing_support
