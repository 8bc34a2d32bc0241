#include "audio/pipewire/pipewire_audio_output.h"

#include <pthread.h>
#include <sched.h>
#include <spa/param/audio/format-utils.h>
#include <spa/pod/builder.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "audio/pipewire/pipewire_api.h"
#include "platform/thread_priority.h"

namespace varnolet {
namespace {

constexpr const char* NoAnswer = "no answer";
constexpr std::size_t FrameBytes = 2 * sizeof(float);
// Cycles after joining the graph whose clock steps are not taken as late cycles.
constexpr int SettlingCycles = 2;

// Where libpipewire looks for its server: PIPEWIRE_REMOTE names the socket (a name in the
// runtime directory, or a path); else pipewire-0 in the first runtime directory set.
std::string SocketPath() {
    const char* remote = std::getenv("PIPEWIRE_REMOTE");
    const std::string name = remote && *remote ? remote : "pipewire-0";
    if (name.front() == '/') return name;
    for (const char* variable : {"PIPEWIRE_RUNTIME_DIR", "XDG_RUNTIME_DIR", "USERPROFILE"}) {
        const char* directory = std::getenv(variable);
        if (directory && *directory) return std::string(directory) + "/" + name;
    }
    return {};
}

std::string ServerDescription() {
    const std::string socket = SocketPath();
    return socket.empty() ? std::string("PipeWire (no runtime directory)") : "PipeWire at " + socket;
}

timespec Timespec(std::chrono::nanoseconds delay) {
    timespec value{};
    value.tv_sec = static_cast<time_t>(delay.count() / 1000000000);
    value.tv_nsec = static_cast<long>(delay.count() % 1000000000);
    return value;
}

bool Playing(AudioOutputState state) { return state == AudioOutputState::Sounding || state == AudioOutputState::Tail; }

}  // namespace

const pw_stream_events PipeWireAudioOutput::StreamEvents = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = &PipeWireAudioOutput::OnStreamState;
    events.param_changed = &PipeWireAudioOutput::OnParamChanged;
    events.process = &PipeWireAudioOutput::OnProcess;
    return events;
}();

std::unique_ptr<PipeWireAudioOutput> PipeWireAudioOutput::Open(AudioSource& source, const Settings& settings,
                                                               std::string* why) {
    // A desktop without PipeWire costs nothing: no library is loaded, no thread started.
    const std::string socket = SocketPath();
    std::error_code ignored;
    if (socket.empty() || !std::filesystem::exists(socket, ignored)) {
        if (why) *why = ServerDescription() + ": not running";
        return nullptr;
    }
    std::string loadError;
    const PipeWireApi* api = PipeWireApi::System(&loadError);
    if (!api) {
        if (why) {
            *why = std::string("PipeWire: cannot load ") + PipeWireLibraryName + " (" + loadError + "; Debian package " +
                   PipeWirePackage + ")";
        }
        return nullptr;
    }
    return Open(*api, source, settings, why);
}

std::unique_ptr<PipeWireAudioOutput> PipeWireAudioOutput::Open(const PipeWireApi& api, AudioSource& source,
                                                               const Settings& settings, std::string* why) {
    std::unique_ptr<PipeWireAudioOutput> output(new PipeWireAudioOutput(api, source, settings));
    if (!output->WaitUntilOpen(why)) return nullptr;
    return output;
}

PipeWireAudioOutput::PipeWireAudioOutput(const PipeWireApi& api, AudioSource& source, const Settings& settings)
    : api_(api),
      source_(source),
      settings_(settings),
      machine_(*this, settings.timing),
      latency_(settings.latency),
      rate_(settings.sampleRate) {
    latencyFramesNow_ = settings.latency.normalFrames;
    rateNow_ = settings.sampleRate;
}

bool PipeWireAudioOutput::WaitUntilOpen(std::string* why) {
    threadLoop_ = api_.pw_thread_loop_new("varnolet-audio", nullptr);
    if (!threadLoop_) {
        if (why) *why = ServerDescription() + ": out of resources";
        return false;
    }
    loop_ = api_.pw_thread_loop_get_loop(threadLoop_);
    wakeEvent_ = pw_loop_add_event(loop_, &PipeWireAudioOutput::OnWakeUp, this);
    stopEvent_ = pw_loop_add_event(loop_, &PipeWireAudioOutput::OnStopWanted, this);
    latencyEvent_ = pw_loop_add_event(loop_, &PipeWireAudioOutput::OnLatencyChanged, this);
    reapEvent_ = pw_loop_add_event(loop_, &PipeWireAudioOutput::OnReap, this);
    startedEvent_ = pw_loop_add_event(loop_, &PipeWireAudioOutput::OnStartedInCycle, this);
    timer_ = pw_loop_add_timer(loop_, &PipeWireAudioOutput::OnTimer, this);
    lingerTimer_ = pw_loop_add_timer(loop_, &PipeWireAudioOutput::OnLingerOver, this);
    if (!wakeEvent_ || !stopEvent_ || !latencyEvent_ || !reapEvent_ || !startedEvent_ || !timer_ || !lingerTimer_) {
        if (why) *why = ServerDescription() + ": out of resources";
        return false;
    }
    if (api_.pw_thread_loop_start(threadLoop_) < 0) {
        if (why) *why = ServerDescription() + ": cannot start libpipewire's thread";
        return false;
    }

    api_.pw_thread_loop_lock(threadLoop_);
    {
        std::lock_guard lock(lock_);
        machine_.Open();
        Publish();
    }
    api_.pw_thread_loop_unlock(threadLoop_);

    // The machine's own timer ends the wait on a server that never answers; the deadline
    // here only guards against a loop that cannot run at all.
    const auto backstop = std::chrono::steady_clock::now() + settings_.timing.openTimeout + std::chrono::milliseconds(50);
    {
        std::unique_lock lock(openMutex_);
        openChanged_.wait_until(lock, backstop, [this] {
            const AudioOutputState state = state_.load();
            return state != AudioOutputState::Opening && state != AudioOutputState::Closed;
        });
    }

    api_.pw_thread_loop_lock(threadLoop_);
    bool open = false;
    {
        std::lock_guard lock(lock_);
        if (machine_.State() == AudioOutputState::Opening) {
            lastError_ = NoAnswer;
            machine_.Close();
        }
        open = machine_.State() == AudioOutputState::Idle || machine_.State() == AudioOutputState::Sounding;
        if (!open && why) {
            *why = ServerDescription() + ": " +
                   (lastError_ == NoAnswer
                        ? "no answer within " + std::to_string(settings_.timing.openTimeout.count()) + " ms"
                        : lastError_);
        }
        Publish();
    }
    api_.pw_thread_loop_unlock(threadLoop_);
    return open;
}

PipeWireAudioOutput::~PipeWireAudioOutput() {
    if (!threadLoop_) return;
    api_.pw_thread_loop_lock(threadLoop_);
    {
        std::lock_guard lock(lock_);
        machine_.Close();
    }
    for (auto& connection : doomed_) api_.pw_stream_destroy(connection->stream);
    doomed_.clear();
    for (spa_source* source : {wakeEvent_, stopEvent_, latencyEvent_, reapEvent_, startedEvent_, timer_, lingerTimer_}) {
        if (source) pw_loop_destroy_source(loop_, source);
    }
    api_.pw_thread_loop_unlock(threadLoop_);
    api_.pw_thread_loop_stop(threadLoop_);
    api_.pw_thread_loop_destroy(threadLoop_);
}

void PipeWireAudioOutput::Wake() {
    // Lock-free: the loop wakes on the event and takes the message from the queue.
    pw_loop_signal_event(loop_, wakeEvent_);
}

AudioOutputCounters PipeWireAudioOutput::Counters() const {
    AudioOutputCounters counters;
    counters.underflows = underflows_.load();
    counters.wakeups = wakeups_.load();
    counters.renders = renders_.load();
    counters.framesRendered = framesRendered_.load();
    counters.reconnections = reconnections_.load();
    return counters;
}

void PipeWireAudioOutput::Publish() {
    {
        std::lock_guard lock(openMutex_);
        state_.store(machine_.State(), std::memory_order_release);
    }
    openChanged_.notify_all();
}

void PipeWireAudioOutput::Fail(std::string why) {
    lastError_ = std::move(why);
    machine_.OnConnectionFailed();
    Publish();
}

void PipeWireAudioOutput::RaiseLoopOnce() {
    if (loopRaised_) return;
    loopRaised_ = true;
    RaiseThisThreadForAudio();
}

// libpipewire may have made its data thread real-time already, higher than we would:
// it is left as it is then.
void PipeWireAudioOutput::RaiseDataOnce() {
    if (dataRaised_) return;
    dataRaised_ = true;
    int policy = 0;
    sched_param parameters{};
    pthread_getschedparam(pthread_self(), &policy, &parameters);
    policy &= ~SCHED_RESET_ON_FORK;
    realtime_ = policy == SCHED_FIFO || policy == SCHED_RR || RaiseThisThreadForAudio();
}

void PipeWireAudioOutput::Connect() {
    auto connection = std::make_unique<Connection>();
    connection->output = this;
    const std::string idleLatency =
        std::to_string(settings_.idleLatencyFrames) + "/" + std::to_string(static_cast<long>(rate_));
    pw_properties* properties = api_.pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE, "Music",
        PW_KEY_APP_NAME, settings_.name.c_str(), PW_KEY_NODE_NAME, settings_.name.c_str(),
        PW_KEY_NODE_LATENCY, idleLatency.c_str(), nullptr);
    // Its own context and connection, made anew each time the server comes back.
    connection->stream =
        api_.pw_stream_new_simple(loop_, settings_.name.c_str(), properties, &StreamEvents, connection.get());
    if (!connection->stream) {
        Fail(std::string("cannot make a stream: ") + std::strerror(errno));
        return;
    }
    Connection& current = *connection;
    connection_ = std::move(connection);

    // Interleaved stereo floats at whatever rate the graph runs: no rate is named, so the
    // graph's own is chosen and nothing is resampled.
    std::uint8_t buffer[512];
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, buffer, sizeof(buffer));
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.channels = 2;
    info.position[0] = SPA_AUDIO_CHANNEL_FL;
    info.position[1] = SPA_AUDIO_CHANNEL_FR;
    const spa_pod* params[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    // Inactive until the first note; process runs on the graph's data thread, in the
    // cycle it renders for.
    const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_INACTIVE |
                                                    PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
    const int result = api_.pw_stream_connect(current.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1);
    if (result < 0 && connection_.get() == &current) Fail(std::strerror(-result));
}

void PipeWireAudioOutput::Disconnect() {
    Linger(false);
    active_ = false;
    if (!connection_) return;
    // Not destroyed here: this may run inside one of the stream's own callbacks.
    doomed_.push_back(std::move(connection_));
    pw_loop_signal_event(loop_, reapEvent_);
}

void PipeWireAudioOutput::Start() {
    stopWanted_ = false;
    if (!connection_) return;
    latency_.AfterQuietSpell(std::chrono::steady_clock::now());
    restartTicks_ = true;
    latencyFramesNow_ = latency_.Frames();
    if (inCycle_) {
        // Started by the data thread, in the graph already: the loop calls off the while
        // and asks for the quantum (libpipewire's calls are the loop's).
        pw_loop_signal_event(loop_, startedEvent_);
        return;
    }
    Linger(false);
    TellLatency(latency_.Frames());
    // Still in the graph from the last note: the next cycle plays this one.
    if (active_) return;
    // Active before the call: the graph's format, and with it its rate, may come inside it.
    active_ = true;
    api_.pw_stream_set_active(connection_->stream, true);
}

void PipeWireAudioOutput::Linger(bool on) {
    timespec value = on ? Timespec(settings_.linger) : timespec{};
    timespec interval{};
    pw_loop_update_timer(loop_, lingerTimer_, &value, &interval, false);
}

void PipeWireAudioOutput::LeaveGraph() {
    if (!connection_ || !active_) return;
    api_.pw_stream_set_active(connection_->stream, false);
    active_ = false;
    TellLatency(settings_.idleLatencyFrames);
}

// Called by the data thread as the tail ends: the thread loop stops the stream, unless a
// note came in the meantime.
void PipeWireAudioOutput::Stop() {
    stopWanted_ = true;
    pw_loop_signal_event(loop_, stopEvent_);
}

void PipeWireAudioOutput::StartTimer(std::chrono::milliseconds delay) {
    timespec value = Timespec(delay);
    if (value.tv_sec == 0 && value.tv_nsec == 0) value.tv_nsec = 1;  // zero would disarm it
    timespec interval{};
    pw_loop_update_timer(loop_, timer_, &value, &interval, false);
}

void PipeWireAudioOutput::CancelTimer() {
    timespec zero{};
    pw_loop_update_timer(loop_, timer_, &zero, &zero, false);
}

void PipeWireAudioOutput::TellLatency(std::size_t frames) {
    if (!connection_) return;
    const std::string value = std::to_string(frames) + "/" + std::to_string(static_cast<long>(rate_));
    spa_dict_item item{PW_KEY_NODE_LATENCY, value.c_str()};
    spa_dict dict{0, 1, &item};
    api_.pw_stream_update_properties(connection_->stream, &dict);
}

void PipeWireAudioOutput::OnReady() {
    if (everConnected_) {
        reconnections_.fetch_add(1);
        // Nothing played while the server was away: what was released meanwhile stays
        // unheard, and keys still held start again.
        source_.DropUnheardSound();
    }
    everConnected_ = true;
    machine_.OnConnected(source_.Sounding());
    Publish();
}

void PipeWireAudioOutput::OnRate(std::uint32_t rate) {
    if (rate == 0 || rate == rate_) return;
    rate_ = rate;
    rateNow_ = rate;
    source_.RenderAtRate(rate);
    if (active_) TellLatency(latency_.Frames());
}

void PipeWireAudioOutput::OnStreamState(void* data, pw_stream_state, pw_stream_state state, const char* error) {
    Connection& connection = *static_cast<Connection*>(data);
    PipeWireAudioOutput& output = *connection.output;
    std::lock_guard lock(output.lock_);
    if (output.connection_.get() != &connection) return;
    output.RaiseLoopOnce();
    output.wakeups_.fetch_add(1, std::memory_order_relaxed);
    switch (state) {
    case PW_STREAM_STATE_PAUSED:
    case PW_STREAM_STATE_STREAMING:
        if (!connection.ready) {
            connection.ready = true;
            output.OnReady();
        }
        break;
    case PW_STREAM_STATE_ERROR:
    case PW_STREAM_STATE_UNCONNECTED:
        output.Fail(error && *error ? error : "the stream ended");
        break;
    case PW_STREAM_STATE_CONNECTING:
        break;
    }
}

void PipeWireAudioOutput::OnParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
    Connection& connection = *static_cast<Connection*>(data);
    PipeWireAudioOutput& output = *connection.output;
    if (id != SPA_PARAM_Format || !param) return;
    std::uint32_t mediaType = 0;
    std::uint32_t mediaSubtype = 0;
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_audio ||
        mediaSubtype != SPA_MEDIA_SUBTYPE_raw) {
        return;
    }
    spa_audio_info_raw info{};
    if (spa_format_audio_raw_parse(param, &info) < 0) return;
    std::lock_guard lock(output.lock_);
    if (output.connection_.get() == &connection) output.OnRate(info.rate);
}

// On the graph's data thread, once a cycle while the stream is active: never waits for
// the thread loop, and allocates nothing.
void PipeWireAudioOutput::OnProcess(void* data) {
    Connection& connection = *static_cast<Connection*>(data);
    connection.output->Render(connection);
}

void PipeWireAudioOutput::Render(Connection& connection) {
    RaiseDataOnce();
    wakeups_.fetch_add(1, std::memory_order_relaxed);
    pw_buffer* buffer = api_.pw_stream_dequeue_buffer(connection.stream);
    if (!buffer) return;
    spa_data& block = buffer->buffer->datas[0];
    float* samples = static_cast<float*>(block.data);
    const std::size_t capacity = samples ? block.maxsize / FrameBytes : 0;
    std::size_t frames = buffer->requested ? std::min<std::size_t>(buffer->requested, capacity) : capacity;

    std::unique_lock lock(lock_, std::try_to_lock);
    if (lock.owns_lock() && connection_.get() == &connection && machine_.State() == AudioOutputState::Idle &&
        active_) {
        // Silent in the graph after a note: a press handed over meanwhile is taken here,
        // so this cycle plays it whether or not the loop has woken for it yet. Not in a
        // cycle begun as the stream left the graph: the loop takes the press and joins
        // the graph again.
        const TakenMessages taken = source_.TakeMessages(AudioSource::SoundMadeBefore::FadedOut);
        if (taken.startsANote) {
            inCycle_ = true;
            machine_.OnNote();
            inCycle_ = false;
        }
    }
    if (!lock.owns_lock() || connection_.get() != &connection || !Playing(machine_.State())) {
        // Stopping, or the loop busy with the connection: a cycle of silence.
        haveTicks_ = false;
        std::fill(samples, samples + frames * 2, 0.0F);
    } else {
        pw_time time{};
        api_.pw_stream_get_time_n(connection.stream, &time, sizeof(time));
        if (restartTicks_.exchange(false)) {
            haveTicks_ = false;
            settling_ = SettlingCycles;
        }
        // The graph's clock moved on by more than the last cycle: a cycle ran without our
        // sound. A longer quantum gives the render more time for a while. Not in the first
        // cycles after joining the graph, whose clock then still steps by the quantum it
        // ran at without us.
        const auto now = std::chrono::steady_clock::now();
        if (haveTicks_ && settling_ == 0 && time.ticks > lastTicks_ + lastFrames_ + lastFrames_ / 2) {
            underflows_.fetch_add(1, std::memory_order_relaxed);
            if (latency_.OnUnderflow(now)) pw_loop_signal_event(loop_, latencyEvent_);
        } else if (latency_.AfterQuietSpell(now)) {
            pw_loop_signal_event(loop_, latencyEvent_);
        }
        haveTicks_ = true;
        if (settling_ > 0) --settling_;
        lastTicks_ = time.ticks;
        lastFrames_ = frames;

        // Taken just before the render, so a press or release is heard in this very cycle.
        const TakenMessages taken = source_.TakeMessages(AudioSource::SoundMadeBefore::FadedOut);
        if (taken.startsANote) machine_.OnNote();
        source_.RenderInterleaved(samples, frames);
        renders_.fetch_add(1, std::memory_order_relaxed);
        framesRendered_.fetch_add(frames, std::memory_order_relaxed);
        machine_.OnRendered(frames, source_.Sounding());
        state_.store(machine_.State(), std::memory_order_release);
    }
    if (lock.owns_lock()) lock.unlock();

    block.chunk->offset = 0;
    block.chunk->stride = static_cast<std::int32_t>(FrameBytes);
    block.chunk->size = static_cast<std::uint32_t>(frames * FrameBytes);
    buffer->size = frames;
    api_.pw_stream_queue_buffer(connection.stream, buffer);
}

void PipeWireAudioOutput::OnWakeUp(void* self, std::uint64_t) {
    PipeWireAudioOutput& output = *static_cast<PipeWireAudioOutput*>(self);
    output.RaiseLoopOnce();
    output.wakeups_.fetch_add(1, std::memory_order_relaxed);
    // While the stream plays, the data thread takes the messages before its next render.
    if (Playing(output.state_.load(std::memory_order_acquire))) return;
    std::lock_guard lock(output.lock_);
    if (Playing(output.machine_.State())) return;
    // Taken in every other state: with no stream to play into, the messages still reach
    // the synthesizer, so a key held while the server is away sounds when it is back.
    const TakenMessages taken = output.source_.TakeMessages(AudioSource::SoundMadeBefore::FadedOut);
    if (taken.startsANote) output.machine_.OnNote();
    output.Publish();
}

void PipeWireAudioOutput::OnStopWanted(void* self, std::uint64_t) {
    PipeWireAudioOutput& output = *static_cast<PipeWireAudioOutput*>(self);
    std::lock_guard lock(output.lock_);
    if (!output.stopWanted_.exchange(false) || output.machine_.State() != AudioOutputState::Idle) return;
    output.wakeups_.fetch_add(1, std::memory_order_relaxed);
    // A note handed over since the last render keeps the stream going.
    const TakenMessages taken = output.source_.TakeMessages(AudioSource::SoundMadeBefore::FadedOut);
    if (taken.startsANote) {
        output.machine_.OnNote();
    } else if (output.settings_.linger.count() > 0) {
        // Silent in the graph for a while: its data thread renders nothing meanwhile.
        output.Linger(true);
    } else {
        output.LeaveGraph();
    }
    output.Publish();
}

void PipeWireAudioOutput::OnLingerOver(void* self, std::uint64_t) {
    PipeWireAudioOutput& output = *static_cast<PipeWireAudioOutput*>(self);
    std::lock_guard lock(output.lock_);
    output.wakeups_.fetch_add(1, std::memory_order_relaxed);
    if (output.machine_.State() == AudioOutputState::Idle) output.LeaveGraph();
}

void PipeWireAudioOutput::OnStartedInCycle(void* self, std::uint64_t) {
    PipeWireAudioOutput& output = *static_cast<PipeWireAudioOutput*>(self);
    std::lock_guard lock(output.lock_);
    output.wakeups_.fetch_add(1, std::memory_order_relaxed);
    if (!Playing(output.machine_.State())) return;
    output.Linger(false);
    if (output.active_) output.TellLatency(output.latency_.Frames());
}

void PipeWireAudioOutput::OnLatencyChanged(void* self, std::uint64_t) {
    PipeWireAudioOutput& output = *static_cast<PipeWireAudioOutput*>(self);
    std::lock_guard lock(output.lock_);
    if (!output.active_) return;
    output.latencyFramesNow_ = output.latency_.Frames();
    output.TellLatency(output.latency_.Frames());
}

void PipeWireAudioOutput::OnReap(void* self, std::uint64_t) {
    PipeWireAudioOutput& output = *static_cast<PipeWireAudioOutput*>(self);
    std::vector<std::unique_ptr<Connection>> doomed;
    {
        std::lock_guard lock(output.lock_);
        doomed.swap(output.doomed_);
    }
    for (auto& connection : doomed) output.api_.pw_stream_destroy(connection->stream);
}

void PipeWireAudioOutput::OnTimer(void* self, std::uint64_t) {
    PipeWireAudioOutput& output = *static_cast<PipeWireAudioOutput*>(self);
    std::lock_guard lock(output.lock_);
    output.wakeups_.fetch_add(1, std::memory_order_relaxed);
    if (output.machine_.State() == AudioOutputState::Opening) output.lastError_ = NoAnswer;
    output.machine_.OnTimer();
    output.Publish();
}

}  // namespace varnolet
