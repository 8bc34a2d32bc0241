/*
 * Plays the part of libpipewire for a test: a table of captureless functions that find the one
 * live FakePipeWireApi through a process-wide pointer and record in it what the caller does.
 * Connecting and activating a stream can call its handlers back within the same call, while
 * signalled events, timers and graph cycles wait until the test runs them. In a cycle the stream's
 * process callback is expected to dequeue the one shared buffer and queue it again, and queueing
 * appends its left channel to heard_. The fake must exist before the functions are called and
 * outlive the last call.
 */
#include "fake_pipewire_api.h"

#include <spa/param/audio/format-utils.h>
#include <spa/pod/builder.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace varnolet::testing_support {
namespace {

FakePipeWireApi* current = nullptr;

// Handles the output holds and passes back: only their addresses matter.
char threadLoopHandle, propertiesHandle;

constexpr std::size_t BlockFrames = 8192;

}  // namespace

struct FakePipeWireCalls {
    static FakePipeWireApi& Fake() { return *current; }

    // The stream's first node.latency is among its properties.
    static pw_properties* NewProperties(const char* key, ...) {
        // Arguments are key and value pairs ended by a null key, so the value is read before the
        // next key is; without the null, va_arg would run past the last argument.
        va_list values;
        va_start(values, key);
        for (; key; key = va_arg(values, const char*)) {
            const char* value = va_arg(values, const char*);
            if (std::strcmp(key, PW_KEY_NODE_LATENCY) == 0) Fake().latency_ = value;
        }
        va_end(values);
        return reinterpret_cast<pw_properties*>(&propertiesHandle);
    }

    // A pw_stream handle is the address of a Stream in streams_; a deque keeps that address valid
    // as streams are added at its end, and destroyed ones stay in it.
    static FakePipeWireApi::Stream& StreamOf(pw_stream* stream) {
        return *reinterpret_cast<FakePipeWireApi::Stream*>(stream);
    }

    static void BecomeState(FakePipeWireApi::Stream& stream, pw_stream_state old, pw_stream_state state,
                            const char* error) {
        if (stream.events->state_changed) stream.events->state_changed(stream.data, old, state, error);
    }

    static void GiveFormat(FakePipeWireApi::Stream& stream) {
        // The pod is built in this stack buffer, so the handler can use it only during the call.
        std::uint8_t buffer[512];
        spa_pod_builder builder{};
        spa_pod_builder_init(&builder, buffer, sizeof(buffer));
        spa_audio_info_raw info{};
        info.format = SPA_AUDIO_FORMAT_F32;
        info.rate = Fake().graphRate;
        info.channels = 2;
        info.position[0] = SPA_AUDIO_CHANNEL_FL;
        info.position[1] = SPA_AUDIO_CHANNEL_FR;
        const spa_pod* format = spa_format_audio_raw_build(&builder, SPA_PARAM_Format, &info);
        // Set before the handler runs, so an activation made from inside it does not give the
        // format a second time.
        stream.formatGiven = true;
        if (stream.events->param_changed) stream.events->param_changed(stream.data, SPA_PARAM_Format, format);
    }

    static void InstallLoop(FakePipeWireApi& fake) {
        fake.methods_.version = SPA_VERSION_LOOP_UTILS_METHODS;
        fake.methods_.add_event = [](void*, spa_source_event_func_t event, void* data) {
            // The caller gets the address of the first member, source; the other functions cast it
            // back to the whole Source, so that member must stay first.
            FakePipeWireApi::Source& source = Fake().sources_.emplace_back();
            source.event = event;
            source.data = data;
            return &source.source;
        };
        fake.methods_.signal_event = [](void*, spa_source* source) {
            Fake().signalled_.push_back(reinterpret_cast<FakePipeWireApi::Source*>(source));
            return 0;
        };
        fake.methods_.add_timer = [](void*, spa_source_timer_func_t timer, void* data) {
            FakePipeWireApi::Source& source = Fake().sources_.emplace_back();
            source.timer = timer;
            source.data = data;
            return &source.source;
        };
        fake.methods_.update_timer = [](void*, spa_source* source, timespec* value, timespec*, bool) {
            auto& timer = *reinterpret_cast<FakePipeWireApi::Source*>(source);
            // 1 s and 500000000 ns give a delay of 1.5 s; a zero value disarms the timer. The
            // interval and the absolute flag are ignored, so a timer runs once for each arming.
            timer.delay = std::chrono::seconds(value->tv_sec) + std::chrono::nanoseconds(value->tv_nsec);
            timer.armed = timer.delay.count() != 0;
            return 0;
        };
        fake.methods_.destroy_source = [](void*, spa_source* source) {
            auto& signalled = Fake().signalled_;
            // Drops signals still pending, so DeliverEvents does not call into an owner that is
            // gone. The entry itself stays in sources_.
            signalled.erase(std::remove(signalled.begin(), signalled.end(),
                                        reinterpret_cast<FakePipeWireApi::Source*>(source)),
                            signalled.end());
        };
        fake.utils_.iface.type = SPA_TYPE_INTERFACE_LoopUtils;
        fake.utils_.iface.version = SPA_VERSION_LOOP_UTILS;
        fake.utils_.iface.cb.funcs = &fake.methods_;
        fake.utils_.iface.cb.data = &fake;
        fake.loop_.utils = &fake.utils_;
    }

    static void Install(PipeWireApi& api) {
        api.pw_init = [](int*, char***) {};
        api.pw_thread_loop_new = [](const char*, const spa_dict*) {
            return reinterpret_cast<pw_thread_loop*>(&threadLoopHandle);
        };
        api.pw_thread_loop_destroy = [](pw_thread_loop*) {};
        api.pw_thread_loop_start = [](pw_thread_loop*) { return 0; };
        api.pw_thread_loop_stop = [](pw_thread_loop*) {};
        api.pw_thread_loop_lock = [](pw_thread_loop*) {};
        api.pw_thread_loop_unlock = [](pw_thread_loop*) {};
        api.pw_thread_loop_get_loop = [](pw_thread_loop*) { return &Fake().loop_; };
        api.pw_properties_new = &NewProperties;
        api.pw_stream_new_simple = [](pw_loop*, const char*, pw_properties*, const pw_stream_events* events,
                                      void* data) {
            FakePipeWireApi::Stream& stream = Fake().streams_.emplace_back();
            stream.events = events;
            stream.data = data;
            ++Fake().streamsMade_;
            return reinterpret_cast<pw_stream*>(&stream);
        };
        api.pw_stream_destroy = [](pw_stream* stream) {
            StreamOf(stream).destroyed = true;
            ++Fake().streamsDestroyed_;
        };
        api.pw_stream_connect = [](pw_stream* handle, pw_direction, std::uint32_t, pw_stream_flags flags,
                                   const spa_pod**, std::uint32_t) {
            FakePipeWireApi::Stream& stream = StreamOf(handle);
            stream.active = (flags & PW_STREAM_FLAG_INACTIVE) == 0;
            // Absent fails with no state change at all. Silent stops at connecting with connected
            // still false, so Cycle plays silence. Answers goes on through connecting to paused
            // before the call returns.
            switch (Fake().server) {
            case FakePipeWireApi::Server::Absent:
                return -ENOENT;
            case FakePipeWireApi::Server::Silent:
                BecomeState(stream, PW_STREAM_STATE_UNCONNECTED, PW_STREAM_STATE_CONNECTING, nullptr);
                return 0;
            case FakePipeWireApi::Server::Answers:
                break;
            }
            // Set ahead of the state handlers, so a handler that activates the stream at once
            // already gets the format.
            stream.connected = true;
            BecomeState(stream, PW_STREAM_STATE_UNCONNECTED, PW_STREAM_STATE_CONNECTING, nullptr);
            BecomeState(stream, PW_STREAM_STATE_CONNECTING, PW_STREAM_STATE_PAUSED, nullptr);
            return 0;
        };
        api.pw_stream_set_active = [](pw_stream* handle, bool active) {
            FakePipeWireApi::Stream& stream = StreamOf(handle);
            if (stream.active && !active) ++Fake().deactivations_;
            stream.active = active;
            if (active && stream.connected && !stream.formatGiven) GiveFormat(stream);
            return 0;
        };
        api.pw_stream_update_properties = [](pw_stream*, const spa_dict* dict) {
            for (std::uint32_t i = 0; i < dict->n_items; ++i) {
                if (std::strcmp(dict->items[i].key, PW_KEY_NODE_LATENCY) == 0) Fake().latency_ = dict->items[i].value;
            }
            if (Fake().whileLatencyIsSet) Fake().whileLatencyIsSet();
            return 1;
        };
        api.pw_stream_dequeue_buffer = [](pw_stream*) {
            FakePipeWireApi& fake = Fake();
            fake.pwBuffer_.requested = fake.cycleFrames_;
            // Cleared at each dequeue, so a buffer queued with its size left unset plays as
            // silence.
            fake.chunk_ = spa_chunk{};
            return &fake.pwBuffer_;
        };
        api.pw_stream_queue_buffer = [](pw_stream*, pw_buffer* buffer) {
            FakePipeWireApi& fake = Fake();
            const spa_data& data = buffer->buffer->datas[0];
            const auto* samples = static_cast<const float*>(data.data);
            // A frame is two floats, 8 bytes. In a 64-frame cycle a chunk of 384 bytes gives 48
            // frames, and the other 16 are silence; frames beyond the cycle are dropped.
            const std::size_t frames = data.chunk->size / (2 * sizeof(float));
            for (std::size_t i = 0; i < fake.cycleFrames_; ++i) fake.heard_.push_back(i < frames ? samples[2 * i] : 0.0F);
            return 0;
        };
        api.pw_stream_get_time_n = [](pw_stream*, pw_time* time, std::size_t) {
            *time = pw_time{};
            time->rate = SPA_FRACTION(1, Fake().graphRate);
            time->ticks = Fake().ticks_;
            return 0;
        };
    }
};

// Two samples a frame: 16384 floats, or 65536 bytes as maxsize.
FakePipeWireApi::FakePipeWireApi() : block_(BlockFrames * 2) {
    current = this;
    data_.data = block_.data();
    data_.maxsize = static_cast<std::uint32_t>(block_.size() * sizeof(float));
    data_.chunk = &chunk_;
    buffer_.n_datas = 1;
    buffer_.datas = &data_;
    pwBuffer_.buffer = &buffer_;
    FakePipeWireCalls::InstallLoop(*this);
    FakePipeWireCalls::Install(api_);
}

FakePipeWireApi::~FakePipeWireApi() { current = nullptr; }

FakePipeWireApi::Stream* FakePipeWireApi::Current() {
    for (auto stream = streams_.rbegin(); stream != streams_.rend(); ++stream) {
        if (!stream->destroyed) return &*stream;
    }
    return nullptr;
}

void FakePipeWireApi::DeliverEvents() {
    while (!signalled_.empty()) {
        Source* source = signalled_.front();
        // Popped before the call, so an event may signal again or destroy its own source; what it
        // signals runs in this same loop.
        signalled_.pop_front();
        source->event(source->data, 1);
    }
}

bool FakePipeWireApi::TimerArmed() const {
    return std::any_of(sources_.begin(), sources_.end(), [](const Source& source) { return source.timer && source.armed; });
}

std::chrono::milliseconds FakePipeWireApi::TimerDelay() const {
    for (const Source& source : sources_) {
        if (source.timer && source.armed) return std::chrono::duration_cast<std::chrono::milliseconds>(source.delay);
    }
    return std::chrono::milliseconds(0);
}

void FakePipeWireApi::FireTimer() {
    for (Source& source : sources_) {
        if (source.timer && source.armed) {
            // Disarmed first, so the handler can arm it again. The return matters too: a handler
            // may add a source, which invalidates the deque's iterators.
            source.armed = false;
            source.timer(source.data, 1);
            return;
        }
    }
}

void FakePipeWireApi::Cycle(std::size_t frames) {
    // Ticks move by the length of the cycle before, so they mark where this one starts: cycles of
    // 64 and 128 frames begin at 0 and 64, and the next at 192.
    ticks_ += cycleFrames_;
    cycleFrames_ = frames;
    Stream* stream = Current();
    if (stream && stream->connected && stream->active && stream->formatGiven && stream->events->process) {
        ++processCalls_;
        stream->events->process(stream->data);
    } else {
        heard_.insert(heard_.end(), frames, 0.0F);
    }
}

void FakePipeWireApi::CycleJustAfterLeaving(std::size_t frames) {
    Stream* stream = Current();
    const bool active = stream && stream->active;
    // Raised directly rather than through pw_stream_set_active, so neither the format nor the
    // deactivation count is touched; put back afterwards to what it was.
    if (stream) stream->active = true;
    Cycle(frames);
    if (stream) stream->active = active;
}

void FakePipeWireApi::LateCycle(std::size_t frames) {
    // The lost cycle counts in ticks as well: after a 64-frame cycle, LateCycle(64) moves the
    // ticks on by 128 and adds 64 silent frames before the stream's own.
    ticks_ += cycleFrames_;
    cycleFrames_ = frames;
    heard_.insert(heard_.end(), frames, 0.0F);
    Cycle(frames);
}

void FakePipeWireApi::ServerGoesAway() {
    // Changed first, so a reconnect tried from the state handler is already refused.
    server = Server::Absent;
    Stream* stream = Current();
    if (!stream || !stream->connected) return;
    stream->connected = false;
    FakePipeWireCalls::BecomeState(*stream, PW_STREAM_STATE_STREAMING, PW_STREAM_STATE_UNCONNECTED,
                                   "connection error");
}

bool FakePipeWireApi::Active() const {
    for (auto stream = streams_.rbegin(); stream != streams_.rend(); ++stream) {
        if (!stream->destroyed) return stream->active;
    }
    return false;
}

std::vector<float> FakePipeWireApi::HeardLast(std::size_t frames) const {
    // With 100 frames heard and 64 asked, it starts at 36; with only 50 heard it returns those 50,
    // so the result can be shorter than asked.
    const std::size_t from = heard_.size() > frames ? heard_.size() - frames : 0;
    return std::vector<float>(heard_.begin() + static_cast<long>(from), heard_.end());
}

}  // namespace varnolet::testing_support
