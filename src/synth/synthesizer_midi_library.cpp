#include "synth/synthesizer_midi_library.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "midi/channel_message.h"
#include "synth/fluid_driver_output.h"
#include "synth/fluid_synth_api.h"
#include "synth/gm_synthesizer.h"
#include "midi/midi_out_port.h"
#include "audio/pulse_audio_output.h"
#include "synth/synthesizer_source.h"

namespace varnolet {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr long Done = 0;
constexpr long NotDone = -1;

// However the outputs fail, the box comes within about this long of the open.
constexpr milliseconds PulseWait{2000};
constexpr milliseconds OpenBudget{2500};
constexpr milliseconds FallbackWait{500};
constexpr milliseconds ShortestFallbackWait{200};

void SayWhy(const std::string& why) { std::fprintf(stderr, "varnolet: %s\n", why.c_str()); }

using Source = std::shared_ptr<SynthesizerSource>;

std::unique_ptr<AudioOutput> OpenPulseAudio(const Source& source, Clock::time_point, std::string* failure) {
    PulseAudioOutput::Settings settings;
    settings.sampleRate = SynthesizerMidiLibrary::SampleRate;
    settings.timing.openTimeout = PulseWait;
    return PulseAudioOutput::Open(*source, settings, failure);
}

// FluidSynth's own drivers get what is left of the open's budget, within bounds.
template <const char* Driver>
std::unique_ptr<AudioOutput> OpenFluidDriver(const Source& source, Clock::time_point start, std::string* failure) {
    FluidDriverOutput::Settings settings;
    settings.periodSize = SynthesizerMidiLibrary::AudioPeriodSize;
    settings.periods = SynthesizerMidiLibrary::AudioPeriods;
    const auto left = std::chrono::duration_cast<milliseconds>(start + OpenBudget - Clock::now());
    settings.wait = std::clamp(left, ShortestFallbackWait, FallbackWait);
    return FluidDriverOutput::Open(Driver, source, settings, failure);
}
constexpr char Jack[] = "jack";
constexpr char Alsa[] = "alsa";

// The outputs tried in turn, most wanted first; the first that opens plays.
struct OutputRow {
    SynthesizerMidiLibrary::OutputKind kind;
    std::unique_ptr<AudioOutput> (*open)(const Source&, Clock::time_point start, std::string* failure);
};
constexpr OutputRow OutputsInTurn[] = {
    {SynthesizerMidiLibrary::OutputKind::PulseAudio, OpenPulseAudio},
    {SynthesizerMidiLibrary::OutputKind::Jack, OpenFluidDriver<Jack>},
    {SynthesizerMidiLibrary::OutputKind::Alsa, OpenFluidDriver<Alsa>},
};

}  // namespace

struct SynthesizerMidiLibrary::Device {
    MidiOutHandle handle = 0;
    std::shared_ptr<SynthesizerSource> source;
    // Declared last, so it stops rendering before the source goes.
    std::unique_ptr<AudioOutput> output;
};

SynthesizerMidiLibrary::SynthesizerMidiLibrary() : SynthesizerMidiLibrary(Options{}) {}

SynthesizerMidiLibrary::SynthesizerMidiLibrary(Options options) : options_(std::move(options)) {}

SynthesizerMidiLibrary::~SynthesizerMidiLibrary() = default;

MidiOutHandle SynthesizerMidiLibrary::OpenA(std::string_view deviceName) {
    // One client at a time, as with the synthesizer this stands for.
    if (deviceName != MidiOutDeviceName || device_) return 0;
    const Clock::time_point start = Clock::now();

    GmSynthesizer::Options synthOptions;
    synthOptions.dynamicSampleLoading = DynamicSampleLoading;
    synthOptions.sampleRate = SampleRate;
    if (!options_.synthesizerLibrary.empty()) {
        std::string loadError;
        if (!ownApi_) ownApi_ = FluidSynthApi::Load(options_.synthesizerLibrary, &loadError);
        if (!ownApi_) {
            SayWhy(FluidSynthApi::MissingLibraryMessage(options_.synthesizerLibrary, loadError));
            return 0;
        }
        synthOptions.api = ownApi_.get();
    }
    std::string why;
    std::unique_ptr<GmSynthesizer> synthesizer = GmSynthesizer::Create(synthOptions, &why);
    if (!synthesizer) {
        SayWhy(why);
        return 0;
    }

    auto device = std::make_unique<Device>();
    device->source = std::make_shared<SynthesizerSource>(std::move(synthesizer));
    std::string tried;
    for (const OutputRow& row : OutputsInTurn) {
        if (std::find(options_.outputs.begin(), options_.outputs.end(), row.kind) == options_.outputs.end()) continue;
        std::string failure;
        device->output = row.open(device->source, start, &failure);
        if (device->output) break;
        tried += (tried.empty() ? "" : "; ") + failure;
    }
    if (!device->output) {
        SayWhy("no audio server answered (tried " + tried + ").");
        return 0;
    }

    // A fresh handle each time, never 0, so a handle from an earlier opening stays dead.
    if (++lastHandle_ == 0) ++lastHandle_;
    device->handle = lastHandle_;
    device_ = std::move(device);
    return device_->handle;
}

long SynthesizerMidiLibrary::PutMIDIMessage(MidiOutHandle handle, const std::uint8_t* message, std::size_t length) {
    if (!device_ || handle == 0 || handle != device_->handle) return NotDone;
    const std::optional<ChannelMessage> read = ReadChannelMessage(message, length);
    if (!read || !device_->source->Post(*read)) return NotDone;
    device_->output->Wake();
    return Done;
}

long SynthesizerMidiLibrary::Close(MidiOutHandle handle) {
    if (!device_ || handle == 0 || handle != device_->handle) return NotDone;
    device_.reset();
    return Done;
}

const AudioOutput* SynthesizerMidiLibrary::Output() const { return device_ ? device_->output.get() : nullptr; }

}  // namespace varnolet
