#include "synth/synthesizer_midi_library.h"

#include <chrono>
#include <cstdio>
#include <new>
#include <system_error>

#include "midi/channel_message.h"
#include "midi/midi_out_port.h"
#include "platform/address_space.h"
#include "synth/audio_outputs_in_turn.h"
#include "synth/fluid_synth_api.h"
#include "synth/gm_synthesizer.h"
#include "synth/synthesizer_source.h"

namespace varnolet {
namespace {

constexpr long Done = 0;
constexpr long NotDone = -1;

// Under a memory limit the libraries fail with words of their own (a protocol error, a
// library that will not load); when not even an audio server's pool can be mapped any
// more, that is what a user must hear first.
void SayWhy(const std::string& why) {
    const char* const shortOfMemory = CanStillMap(AudioServerPoolBytes) ? "" : "memory ran out: ";
    std::fprintf(stderr, "varnolet: %s%s\n", shortOfMemory, why.c_str());
}

bool OutOfResources(const std::system_error& error) {
    return error.code() == std::errc::resource_unavailable_try_again || error.code() == std::errc::not_enough_memory;
}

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
    // The device does not open without the memory for it, or the threads it plays on;
    // the caller hears of it as of any other device that does not open. Fixed words, as
    // there may be no memory to put any together.
    try {
        return OpenDevice();
    } catch (const std::bad_alloc&) {
        std::fputs("varnolet: memory ran out while opening the synthesizer.\n", stderr);
    } catch (const std::system_error& error) {
        if (!OutOfResources(error)) throw;
        std::fputs("varnolet: memory ran out: no thread could be started for the synthesizer.\n", stderr);
    }
    return 0;
}

MidiOutHandle SynthesizerMidiLibrary::OpenDevice() {
    const auto start = std::chrono::steady_clock::now();

    GmSynthesizer::Options synthOptions;
    synthOptions.dynamicSampleLoading = DynamicSampleLoading;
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
    device->output = OpenFirstAudioOutput(device->source, options_.outputs, start, &tried);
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
