#pragma once

// The synthesizer's sound through one of FluidSynth's own audio drivers ("jack" or
// "alsa"), for a system without a PulseAudio-protocol server. The driver renders all
// the time, so State() is always Sounding; Counters() counts its render callbacks.
//
//   auto output = FluidDriverOutput::Open("jack", source, FluidDriverOutput::Settings{}, &why);
//
// Open() waits at most Settings::wait for the driver; a driver still trying after that
// is left to finish on its own thread, and is then deleted without ever sounding.

#include <chrono>
#include <memory>
#include <string>

#include "audio/audio_output.h"
#include "synth/synthesizer_source.h"

namespace varnolet {

class FluidDriverOutput final : public AudioOutput {
public:
    struct Settings {
        int periodSize = 64;
        int periods = 2;
        std::chrono::milliseconds wait{500};
    };

    // Null, with why set to what went wrong, when the driver did not open in time.
    static std::unique_ptr<FluidDriverOutput> Open(const std::string& driver, std::shared_ptr<SynthesizerSource> source,
                                                   const Settings& settings, std::string* why);

    ~FluidDriverOutput() override;
    FluidDriverOutput(const FluidDriverOutput&) = delete;
    FluidDriverOutput& operator=(const FluidDriverOutput&) = delete;

    const char* Name() const override;
    void Wake() override {}
    AudioOutputState State() const override { return AudioOutputState::Sounding; }
    AudioOutputCounters Counters() const override;

    struct Attempt;

private:
    explicit FluidDriverOutput(std::shared_ptr<Attempt> attempt) : attempt_(std::move(attempt)) {}

    std::shared_ptr<Attempt> attempt_;
};

}  // namespace varnolet
