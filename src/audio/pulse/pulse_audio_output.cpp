#include "audio/pulse/pulse_audio_output.h"

#include <sys/eventfd.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "audio/pulse/pulse_api.h"
#include "platform/thread_priority.h"

namespace varnolet {
namespace {

constexpr const char* NoAnswer = "no answer";

PulseAudioOutput& Self(void* self) { return *static_cast<PulseAudioOutput*>(self); }

std::string ServerDescription() {
    const char* server = std::getenv("PULSE_SERVER");
    return server && *server ? std::string("PulseAudio at ") + server : std::string("the session's PulseAudio server");
}

timeval After(std::chrono::milliseconds delay) {
    timeval now{};
    gettimeofday(&now, nullptr);
    const long long micros = static_cast<long long>(now.tv_sec) * 1000000 + now.tv_usec + delay.count() * 1000;
    timeval when{};
    when.tv_sec = static_cast<time_t>(micros / 1000000);
    when.tv_usec = static_cast<suseconds_t>(micros % 1000000);
    return when;
}

}  // namespace

std::unique_ptr<PulseAudioOutput> PulseAudioOutput::Open(AudioSource& source, const Settings& settings,
                                                         std::string* why) {
    std::string loadError;
    const PulseApi* api = PulseApi::System(&loadError);
    if (!api) {
        if (why) {
            *why = std::string("PulseAudio: cannot load ") + PulseLibraryName + " (" + loadError +
                   "; Debian package " + PulsePackage + ")";
        }
        return nullptr;
    }
    return Open(*api, source, settings, why);
}

std::unique_ptr<PulseAudioOutput> PulseAudioOutput::Open(const PulseApi& api, AudioSource& source,
                                                         const Settings& settings, std::string* why) {
    std::unique_ptr<PulseAudioOutput> output(new PulseAudioOutput(api, source, settings));
    if (!output->WaitUntilOpen(why)) return nullptr;
    return output;
}

PulseAudioOutput::PulseAudioOutput(const PulseApi& api, AudioSource& source, const Settings& settings)
    : api_(api),
      source_(source),
      settings_(settings),
      machine_(*this, settings.timing),
      bufferSize_(settings.buffer),
      written_(settings.buffer.longestFrames * 2),
      fresh_(settings.buffer.longestFrames * 2 * 2),
      bufferFramesNow_(settings.buffer.normalFrames) {}

bool PulseAudioOutput::WaitUntilOpen(std::string* why) {
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    mainloop_ = api_.pa_threaded_mainloop_new();
    if (wakeFd_ < 0 || !mainloop_) {
        if (why) *why = ServerDescription() + ": out of resources";
        return false;
    }
    loopApi_ = api_.pa_threaded_mainloop_get_api(mainloop_);
    wakeEvent_ = loopApi_->io_new(loopApi_, wakeFd_, PA_IO_EVENT_INPUT, &PulseAudioOutput::OnWakeUp, this);
    if (api_.pa_threaded_mainloop_start(mainloop_) < 0) {
        if (why) *why = ServerDescription() + ": cannot start libpulse's thread";
        return false;
    }

    api_.pa_threaded_mainloop_lock(mainloop_);
    machine_.Open();
    Publish();
    api_.pa_threaded_mainloop_unlock(mainloop_);

    // The machine's own timer ends the wait on a server that never answers; the
    // deadline here only guards against a main loop that cannot run at all.
    const auto backstop = std::chrono::steady_clock::now() + settings_.timing.openTimeout + std::chrono::milliseconds(500);
    {
        std::unique_lock lock(openMutex_);
        openChanged_.wait_until(lock, backstop, [this] {
            const AudioOutputState state = state_.load();
            return state != AudioOutputState::Opening && state != AudioOutputState::Closed;
        });
    }

    api_.pa_threaded_mainloop_lock(mainloop_);
    if (machine_.State() == AudioOutputState::Opening) {
        lastError_ = NoAnswer;
        machine_.Close();
    }
    const bool open = machine_.State() == AudioOutputState::Idle || machine_.State() == AudioOutputState::Sounding;
    if (!open && why) {
        *why = ServerDescription() + ": " +
               (lastError_ == NoAnswer
                    ? "no answer within " + std::to_string(settings_.timing.openTimeout.count()) + " ms"
                    : lastError_);
    }
    Publish();
    api_.pa_threaded_mainloop_unlock(mainloop_);
    return open;
}

PulseAudioOutput::~PulseAudioOutput() {
    if (mainloop_) {
        api_.pa_threaded_mainloop_lock(mainloop_);
        machine_.Close();
        if (timer_) loopApi_->time_free(timer_);
        if (wakeEvent_) loopApi_->io_free(wakeEvent_);
        api_.pa_threaded_mainloop_unlock(mainloop_);
        api_.pa_threaded_mainloop_stop(mainloop_);
        api_.pa_threaded_mainloop_free(mainloop_);
    }
    if (wakeFd_ >= 0) close(wakeFd_);
}

void PulseAudioOutput::Wake() {
    const std::uint64_t one = 1;
    // Lock-free: the main loop wakes on the event and takes the message from the queue.
    [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof(one));
}

AudioOutputCounters PulseAudioOutput::Counters() const {
    AudioOutputCounters counters;
    counters.underflows = underflows_.load();
    counters.wakeups = wakeups_.load();
    counters.renders = renders_.load();
    counters.framesRendered = framesRendered_.load();
    counters.reconnections = reconnections_.load();
    return counters;
}

void PulseAudioOutput::Publish() {
    {
        std::lock_guard lock(openMutex_);
        state_.store(machine_.State(), std::memory_order_release);
    }
    openChanged_.notify_all();
}

void PulseAudioOutput::Fail(std::string why) {
    lastError_ = std::move(why);
    machine_.OnConnectionFailed();
    Publish();
}

void PulseAudioOutput::RaiseOnce() {
    // The first connection's callbacks may run on the opening thread, inside
    // pa_context_connect: only libpulse's own thread, which renders, is raised.
    if (raised_ || !api_.pa_threaded_mainloop_in_thread(mainloop_)) return;
    raised_ = true;
    realtime_ = RaiseThisThreadForAudio();
}

void PulseAudioOutput::Connect() {
    pa_context* context = api_.pa_context_new(loopApi_, settings_.name.c_str());
    if (!context) {
        Fail("cannot make a connection");
        return;
    }
    context_ = context;
    api_.pa_context_set_state_callback(context, &PulseAudioOutput::OnContextState, this);
    // No autospawn: a desktop without a server gets the next output, not a new server.
    if (api_.pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 && context_ == context) {
        Fail(api_.pa_strerror(api_.pa_context_errno(context)));
    }
}

void PulseAudioOutput::Disconnect() {
    if (stream_) {
        api_.pa_stream_set_state_callback(stream_, nullptr, nullptr);
        api_.pa_stream_set_write_callback(stream_, nullptr, nullptr);
        api_.pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
        api_.pa_stream_disconnect(stream_);
        api_.pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    if (context_) {
        api_.pa_context_set_state_callback(context_, nullptr, nullptr);
        api_.pa_context_disconnect(context_);
        api_.pa_context_unref(context_);
        context_ = nullptr;
    }
}

void PulseAudioOutput::Start() {
    if (!stream_) return;
    bufferSize_.AfterQuietSpell(std::chrono::steady_clock::now());
    // The small buffer again, asked before the note is written: the server takes the
    // requests in order, so its sink mixes at the small latency by the time the stream
    // runs.
    TellBufferSize();
    lastRequest_ = std::chrono::steady_clock::now();
    // The note goes first into the emptied buffer, so it plays as the stream starts: as
    // much as the server asked for when it was emptied (the server asks again only once
    // that is written), never more than the longest buffer.
    std::size_t bytes = api_.pa_stream_writable_size(stream_);
    if (bytes == 0 || bytes > settings_.buffer.longestFrames * frameBytes_) bytes = bufferSize_.Frames() * frameBytes_;
    Render(bytes);
    if (pa_operation* operation = api_.pa_stream_cork(stream_, 0, nullptr, nullptr)) api_.pa_operation_unref(operation);
}

void PulseAudioOutput::Stop() {
    if (!stream_) return;
    if (pa_operation* operation = api_.pa_stream_cork(stream_, 1, nullptr, nullptr)) api_.pa_operation_unref(operation);
    if (pa_operation* operation = api_.pa_stream_flush(stream_, nullptr, nullptr)) api_.pa_operation_unref(operation);
    // Only now: the emptied buffer has been asked for at its small size, and a corked
    // stream is asked for nothing more, so the next note finds the server's count of
    // what it is owed as it was.
    TellBufferSize(true);
}

void PulseAudioOutput::StartTimer(std::chrono::milliseconds delay) {
    const timeval when = After(delay);
    if (timer_) {
        loopApi_->time_restart(timer_, &when);
    } else {
        timer_ = loopApi_->time_new(loopApi_, &when, &PulseAudioOutput::OnTimer, this);
    }
}

// A new note replaces the sound buffered ahead, so it plays as soon as the server can
// play anything: the buffered sound was silence, or a fading tail that the note's attack
// covers, and the synthesizer has already moved past it.
void PulseAudioOutput::PlayNoteNow() {
    if (!stream_) return;
    ++pressRewrites_;
    Render(bufferSize_.Frames() * frameBytes_, PA_SEEK_RELATIVE_ON_READ);
}

void PulseAudioOutput::PlayTaken(TakenMessages taken) {
    if (taken.startsANote) {
        PlayNoteNow();
    } else if (taken.endsANote) {
        AskWhereTheServerReads();
    }
}

// A release cannot simply go in at the read position as a press does: the sustained
// note buffered there would stop dead, a click. Where the server reads is asked first
// (one round trip), so the sound written over can fade from exactly what was there.
void PulseAudioOutput::AskWhereTheServerReads() {
    if (!stream_ || releaseAsked_) return;  // the answer on its way plays this release too
    pa_operation* operation = api_.pa_stream_update_timing_info(stream_, &PulseAudioOutput::OnTimingForRelease, this);
    if (!operation) return;
    api_.pa_operation_unref(operation);
    releaseAsked_ = true;
    releaseAskedAt_ = pressRewrites_;
}

void PulseAudioOutput::OnTimingForRelease(pa_stream* stream, int success, void* self) {
    PulseAudioOutput& output = Self(self);
    output.wakeups_.fetch_add(1, std::memory_order_relaxed);
    output.releaseAsked_ = false;
    if (stream != output.stream_ || !success || output.releaseAskedAt_ != output.pressRewrites_) return;
    const AudioOutputState state = output.machine_.State();
    if (state != AudioOutputState::Sounding && state != AudioOutputState::Tail) return;
    if (output.RecoverFromStall()) return;
    if (const pa_timing_info* timing = output.api_.pa_stream_get_timing_info(stream)) output.ReleaseNow(*timing);
}

void PulseAudioOutput::ReleaseNow(const pa_timing_info& timing) {
    if (timing.write_index_corrupt || timing.read_index_corrupt) return;
    const std::int64_t buffered = timing.write_index - timing.read_index;
    if (buffered <= 0) return;
    const std::size_t frames = std::min({static_cast<std::size_t>(buffered) / frameBytes_, written_.Frames(),
                                         fresh_.size() / 2});
    if (frames == 0) return;
    source_.RenderInterleaved(fresh_.data(), frames);
    written_.FadeInto(fresh_.data(), frames, settings_.fadeFrames);
    const std::size_t bytes = frames * frameBytes_;
    // Written over the buffered frames, from where the server read when it answered; if it
    // has read on meanwhile, it rewinds its sink to play this instead.
    if (api_.pa_stream_write(stream_, fresh_.data(), bytes, nullptr, -static_cast<std::int64_t>(bytes),
                             PA_SEEK_RELATIVE) < 0) {
        return;
    }
    written_.ReplaceLast(fresh_.data(), frames);
    renders_.fetch_add(1, std::memory_order_relaxed);
    framesRendered_.fetch_add(frames, std::memory_order_relaxed);
}

// The server asked for nothing for far longer than its buffer lasts: it was stopped
// (SIGSTOP, a debugger) and now runs again. Whatever was written meanwhile is stale:
// only keys held now sound, from the read position.
bool PulseAudioOutput::RecoverFromStall() {
    const auto now = std::chrono::steady_clock::now();
    const bool stalled = now - lastRequest_ > settings_.serverStall;
    lastRequest_ = now;
    if (!stalled) return false;
    source_.DropUnheardSound();
    if (pa_operation* operation = api_.pa_stream_flush(stream_, nullptr, nullptr)) api_.pa_operation_unref(operation);
    PlayNoteNow();
    return true;
}

void PulseAudioOutput::TellBufferSize(bool idle) {
    bufferFramesNow_ = bufferSize_.Frames();
    if (!stream_) return;
    const pa_buffer_attr attributes = BufferAttributes(idle);
    if (pa_operation* operation = api_.pa_stream_set_buffer_attr(stream_, &attributes, nullptr, nullptr)) {
        api_.pa_operation_unref(operation);
    }
}

void PulseAudioOutput::CancelTimer() {
    if (timer_) loopApi_->time_restart(timer_, nullptr);
}

void PulseAudioOutput::Render(std::size_t bytes, pa_seek_mode_t seek) {
    bytes -= bytes % frameBytes_;
    while (bytes > 0) {
        void* data = nullptr;
        std::size_t chunk = bytes;
        if (api_.pa_stream_begin_write(stream_, &data, &chunk) < 0 || !data) return;
        chunk -= chunk % frameBytes_;
        if (chunk == 0) {
            api_.pa_stream_cancel_write(stream_);
            return;
        }
        const std::size_t frames = chunk / frameBytes_;
        source_.RenderInterleaved(static_cast<float*>(data), frames);
        // After a write from the read position the server holds only what follows it,
        // the last frames kept here.
        written_.Append(static_cast<const float*>(data), frames);
        if (api_.pa_stream_write(stream_, data, chunk, nullptr, 0, seek) < 0) return;
        seek = PA_SEEK_RELATIVE;
        renders_.fetch_add(1, std::memory_order_relaxed);
        framesRendered_.fetch_add(frames, std::memory_order_relaxed);
        bytes -= chunk;
    }
}

void PulseAudioOutput::OnContextState(pa_context* context, void* self) {
    PulseAudioOutput& output = Self(self);
    output.RaiseOnce();
    switch (output.api_.pa_context_get_state(context)) {
    case PA_CONTEXT_READY: {
        const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(output.settings_.sampleRate), 2};
        pa_stream* stream = output.api_.pa_stream_new(context, output.settings_.name.c_str(), &format, nullptr);
        if (!stream) {
            output.Fail("cannot make a stream");
            return;
        }
        output.stream_ = stream;
        output.api_.pa_stream_set_state_callback(stream, &PulseAudioOutput::OnStreamState, self);
        output.api_.pa_stream_set_write_callback(stream, &PulseAudioOutput::OnWrite, self);
        output.api_.pa_stream_set_underflow_callback(stream, &PulseAudioOutput::OnUnderflow, self);
        const pa_buffer_attr attributes = output.BufferAttributes(false);
        // Stopped until the first note (the idle buffer is asked for once the stream is
        // ready, as after every note); while playing, the server keeps the sink's latency
        // as small as the buffer asked for.
        const auto flags = static_cast<pa_stream_flags_t>(
            PA_STREAM_START_CORKED | (output.settings_.adjustLatency ? PA_STREAM_ADJUST_LATENCY : 0));
        if (output.api_.pa_stream_connect_playback(stream, nullptr, &attributes, flags, nullptr, nullptr) < 0) {
            output.Fail(output.api_.pa_strerror(output.api_.pa_context_errno(context)));
        }
        break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        output.Fail(output.api_.pa_strerror(output.api_.pa_context_errno(context)));
        break;
    default:
        break;
    }
}

void PulseAudioOutput::OnStreamState(pa_stream* stream, void* self) {
    PulseAudioOutput& output = Self(self);
    switch (output.api_.pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        if (output.everConnected_) {
            output.reconnections_.fetch_add(1);
            output.source_.DropUnheardSound();
        }
        output.everConnected_ = true;
        output.TellBufferSize(true);  // corked; a note starts it with the small buffer again
        output.machine_.OnConnected(output.source_.Sounding());
        output.Publish();
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        output.Fail(output.context_ ? output.api_.pa_strerror(output.api_.pa_context_errno(output.context_))
                                    : "the stream ended");
        break;
    default:
        break;
    }
}

void PulseAudioOutput::OnWrite(pa_stream*, std::size_t bytes, void* self) {
    PulseAudioOutput& output = Self(self);
    output.wakeups_.fetch_add(1, std::memory_order_relaxed);
    const AudioOutputState state = output.machine_.State();
    // A stopped stream is asked to refill after its buffer was dropped: it stays empty
    // until the next note.
    if (state != AudioOutputState::Sounding && state != AudioOutputState::Tail) return;
    const std::uint64_t before = output.framesRendered_.load(std::memory_order_relaxed);
    // Messages that came since the last wake-up are played at once here, as there.
    const TakenMessages taken = output.source_.TakeMessages(AudioSource::SoundMadeBefore::PlayedFirst);
    if (!output.RecoverFromStall()) {
        if (output.bufferSize_.AfterQuietSpell(std::chrono::steady_clock::now())) output.TellBufferSize();
        output.PlayTaken(taken);
        if (!taken.startsANote) output.Render(bytes);
    }
    const std::uint64_t frames = output.framesRendered_.load(std::memory_order_relaxed) - before;
    output.machine_.OnRendered(static_cast<std::size_t>(frames), output.source_.Sounding());
    output.Publish();
}

pa_buffer_attr PulseAudioOutput::BufferAttributes(bool idle) const {
    const auto bytes = [&](std::size_t frames) { return static_cast<std::uint32_t>(frames * frameBytes_); };
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = bytes(idle ? settings_.idleFrames : bufferSize_.Frames());
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = bytes(idle ? settings_.idleFrames / 4 : bufferSize_.RequestFrames());
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    return attributes;
}

// The server ran dry: this machine is busier than the buffer allows for. A longer one
// stops the gaps for a while; presses and releases are written over it all the same.
void PulseAudioOutput::OnUnderflow(pa_stream*, void* self) {
    PulseAudioOutput& output = Self(self);
    output.underflows_.fetch_add(1, std::memory_order_relaxed);
    if (output.bufferSize_.OnUnderflow(std::chrono::steady_clock::now())) output.TellBufferSize();
}

void PulseAudioOutput::OnTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    PulseAudioOutput& output = Self(self);
    output.wakeups_.fetch_add(1, std::memory_order_relaxed);
    if (output.machine_.State() == AudioOutputState::Opening) output.lastError_ = NoAnswer;
    output.machine_.OnTimer();
    output.Publish();
}

void PulseAudioOutput::OnWakeUp(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* self) {
    PulseAudioOutput& output = Self(self);
    output.RaiseOnce();
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(fd, &count, sizeof(count));
    output.wakeups_.fetch_add(1, std::memory_order_relaxed);
    // Taken in every state: with no stream to play into, the messages still reach the
    // synthesizer, so a key held while the server is away sounds when it is back.
    const TakenMessages taken = output.source_.TakeMessages(AudioSource::SoundMadeBefore::PlayedFirst);
    const AudioOutputState state = output.machine_.State();
    if (state == AudioOutputState::Sounding || state == AudioOutputState::Tail) output.PlayTaken(taken);
    // A stopped stream starts with the note, which Start() renders first.
    if (taken.startsANote) output.machine_.OnNote();
    output.Publish();
}

}  // namespace varnolet
