#include "midi/fluid_synth_library.h"

#include <fluidsynth.h>

#include "midi/gm_synthesizer.h"
#include "midi/midi_out_port.h"

namespace varnolet {
namespace {

constexpr long Done = 0;
constexpr long NotDone = -1;

}  // namespace

struct FluidSynthLibrary::Device {
    MidiOutHandle handle = 0;
    std::unique_ptr<GmSynthesizer> synthesizer;
    fluid_audio_driver_t* driver = nullptr;

    // The driver's thread plays the synthesizer, so it stops before the synthesizer goes.
    ~Device() { delete_fluid_audio_driver(driver); }
};

FluidSynthLibrary::FluidSynthLibrary() = default;

FluidSynthLibrary::~FluidSynthLibrary() = default;

MidiOutHandle FluidSynthLibrary::OpenA(std::string_view deviceName) {
    // One client at a time, as with the synthesizer this stands for.
    if (deviceName != MidiOutDeviceName || device_) return 0;

    GmSynthesizer::Options options;
    options.dynamicSampleLoading = DynamicSampleLoading;
    options.sampleRate = SampleRate;
    auto device = std::make_unique<Device>();
    device->synthesizer = GmSynthesizer::Create(options);
    if (!device->synthesizer) return 0;

    fluid_settings_t* settings = device->synthesizer->Settings();
    fluid_settings_setstr(settings, "audio.driver", "pulseaudio");
    fluid_settings_setint(settings, "audio.period-size", AudioPeriodSize);
    fluid_settings_setint(settings, "audio.periods", AudioPeriods);
    // Without a reachable server this fails at once rather than waiting.
    device->driver = new_fluid_audio_driver(settings, device->synthesizer->Synth());
    if (!device->driver) return 0;

    // A fresh handle each time, never 0, so a handle from an earlier opening stays dead.
    if (++lastHandle_ == 0) ++lastHandle_;
    device->handle = lastHandle_;
    device_ = std::move(device);
    return device_->handle;
}

long FluidSynthLibrary::PutMIDIMessage(MidiOutHandle handle, const std::uint8_t* message, std::size_t length) {
    if (!device_ || handle == 0 || handle != device_->handle) return NotDone;
    return device_->synthesizer->Apply(message, length) ? Done : NotDone;
}

long FluidSynthLibrary::Close(MidiOutHandle handle) {
    if (!device_ || handle == 0 || handle != device_->handle) return NotDone;
    device_.reset();
    return Done;
}

}  // namespace varnolet
