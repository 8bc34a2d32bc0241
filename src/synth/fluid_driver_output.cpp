#include "synth/fluid_driver_output.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "synth/fluid_synth_api.h"

namespace varnolet {

// What the opener and the thread trying the driver share; it lives as long as either.
struct FluidDriverOutput::Attempt {
    std::string driverName;
    std::shared_ptr<SynthesizerSource> source;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::atomic<bool> abandoned{false};
    fluid_audio_driver_t* driver = nullptr;
    std::string error;
    std::atomic<std::uint64_t> renders{0};
    std::atomic<std::uint64_t> frames{0};

    const FluidSynthApi& Api() const { return source->Synthesizer().Api(); }
};

namespace {

using Attempt = FluidDriverOutput::Attempt;

void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// ALSA's library prints its own line on standard error for every device it cannot
// open; the program says why in its own words instead.
void QuietAlsa() {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD);
    if (!alsa) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    if (auto setHandler = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"))) {
        setHandler(&IgnoreAlsaMessage);
    }
    dlclose(alsa);
}

void IgnoreJackMessage(const char*) {}

// The same for JACK's library, which explains at length that no server runs.
void QuietJack() {
    void* jack = dlopen("libjack.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (!jack) return;
    using Handler = void (*)(const char*);
    for (const char* setter : {"jack_set_error_function", "jack_set_info_function"}) {
        if (auto setHandler = reinterpret_cast<void (*)(Handler)>(dlsym(jack, setter))) setHandler(&IgnoreJackMessage);
    }
    dlclose(jack);
}

// FluidSynth's sentence, to stand in a list of ours.
std::string Trimmed(std::string message) {
    while (!message.empty() && (message.back() == '.' || message.back() == '\n' || message.back() == ' ')) {
        message.pop_back();
    }
    return message;
}

int RenderFromSource(void* data, int length, int, float*[], int channels, float* out[]) {
    Attempt& attempt = *static_cast<Attempt*>(data);
    // The buffers come zeroed: an abandoned driver plays silence until it is deleted.
    if (channels < 2 || length <= 0) return FLUID_OK;
    if (attempt.abandoned.load(std::memory_order_acquire)) return FLUID_OK;
    attempt.source->TakeMessages(AudioSource::SoundMadeBefore::FadedOut);  // a driver that renders all the time plays them in its next period
    attempt.source->RenderPlanar(out[0], out[1], static_cast<std::size_t>(length));
    attempt.renders.fetch_add(1, std::memory_order_relaxed);
    attempt.frames.fetch_add(static_cast<std::uint64_t>(length), std::memory_order_relaxed);
    return FLUID_OK;
}

void TryDriver(const std::shared_ptr<Attempt>& attempt) {
    fluid_settings_t* settings = attempt->source->Synthesizer().Settings();
    fluid_audio_driver_t* driver = attempt->Api().new_fluid_audio_driver2(settings, &RenderFromSource, attempt.get());
    const std::string error = driver ? std::string() : FluidSynthApi::TakeLastError();
    bool abandoned = false;
    {
        std::lock_guard lock(attempt->mutex);
        attempt->done = true;
        abandoned = attempt->abandoned.load();
        if (!abandoned) {
            attempt->driver = driver;
            attempt->error = error;
        }
    }
    attempt->finished.notify_all();
    if (abandoned && driver) attempt->Api().delete_fluid_audio_driver(driver);
}

std::string DisplayName(const std::string& driver) {
    if (driver == "jack") return "JACK";
    if (driver == "alsa") return "ALSA";
    return driver;
}

}  // namespace

std::unique_ptr<FluidDriverOutput> FluidDriverOutput::Open(const std::string& driver,
                                                           std::shared_ptr<SynthesizerSource> source,
                                                           const Settings& settings, std::string* why) {
    const FluidSynthApi& api = source->Synthesizer().Api();
    fluid_settings_t* fluidSettings = source->Synthesizer().Settings();
    api.fluid_settings_setstr(fluidSettings, "audio.driver", driver.c_str());
    api.fluid_settings_setint(fluidSettings, "audio.period-size", settings.periodSize);
    api.fluid_settings_setint(fluidSettings, "audio.periods", settings.periods);
    // JACK plays nowhere until its ports are connected to the system's.
    api.fluid_settings_setint(fluidSettings, "audio.jack.autoconnect", 1);
    api.fluid_settings_setstr(fluidSettings, "audio.jack.id", "Varnolet");

    if (driver == "alsa") QuietAlsa();
    if (driver == "jack") QuietJack();

    auto attempt = std::make_shared<Attempt>();
    attempt->driverName = driver;
    attempt->source = std::move(source);
    // The driver may wait on a server that never answers: it is tried on a thread of
    // its own, which keeps the attempt alive until it has finished.
    std::thread([attempt] { TryDriver(attempt); }).detach();

    std::unique_lock lock(attempt->mutex);
    if (!attempt->finished.wait_for(lock, settings.wait, [&] { return attempt->done; })) {
        attempt->abandoned.store(true, std::memory_order_release);
        if (why) *why = DisplayName(driver) + ": no answer within " + std::to_string(settings.wait.count()) + " ms";
        return nullptr;
    }
    if (!attempt->driver) {
        if (why) *why = DisplayName(driver) + ": " + (attempt->error.empty() ? "cannot open" : Trimmed(attempt->error));
        // The thread, done, may still hold the attempt for a moment; the source goes here,
        // on the opener's thread, and not with the thread's last hold on the attempt.
        // Deleting the synthesizer there raced the next open's: FluidSynth crashed
        // selecting the piano in a new synthesizer while the old one was deleted.
        attempt->source.reset();
        return nullptr;
    }
    lock.unlock();
    return std::unique_ptr<FluidDriverOutput>(new FluidDriverOutput(std::move(attempt)));
}

FluidDriverOutput::~FluidDriverOutput() {
    // The driver's thread renders the source, so it stops before the source may go; and
    // the source goes here, whichever thread lets go of the attempt last.
    attempt_->Api().delete_fluid_audio_driver(attempt_->driver);
    std::lock_guard lock(attempt_->mutex);
    attempt_->source.reset();
}

const char* FluidDriverOutput::Name() const { return attempt_->driverName == "jack" ? "JACK" : "ALSA"; }

AudioOutputCounters FluidDriverOutput::Counters() const {
    AudioOutputCounters counters;
    counters.renders = attempt_->renders.load();
    counters.wakeups = counters.renders;
    counters.framesRendered = attempt_->frames.load();
    return counters;
}

}  // namespace varnolet
