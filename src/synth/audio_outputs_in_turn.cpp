#include "synth/audio_outputs_in_turn.h"

#include <algorithm>
#include <chrono>

#include "audio/pipewire/pipewire_output.h"
#include "audio/pulse/pulse_output.h"
#include "synth/fluid_driver_output.h"
#include "synth/synthesizer_source.h"

namespace varnolet {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using Source = std::shared_ptr<SynthesizerSource>;

// However the outputs fail, the box comes within about this long of the open. A PipeWire
// server answers within a few milliseconds or not at all; with no PipeWire socket its
// output fails at once and costs nothing.
constexpr milliseconds PipeWireWait{400};
constexpr milliseconds PulseWait{2000};
constexpr milliseconds OpenBudget{2500};
constexpr milliseconds FallbackWait{500};
constexpr milliseconds ShortestFallbackWait{200};

std::unique_ptr<AudioOutput> OpenPipeWire(const Source& source, Clock::time_point, milliseconds, std::string* failure) {
    return OpenPipeWireOutput(*source, PipeWireWait, failure);
}

// What a PipeWire socket that never answered took comes off PulseAudio's share.
std::unique_ptr<AudioOutput> OpenPulseAudio(const Source& source, Clock::time_point, milliseconds earlier,
                                            std::string* failure) {
    return OpenPulseAudioOutput(*source, PulseWait - earlier, failure);
}

// FluidSynth's own drivers get what is left of the open's budget, within bounds.
template <const char* Driver>
std::unique_ptr<AudioOutput> OpenFluidDriver(const Source& source, Clock::time_point start, milliseconds,
                                             std::string* failure) {
    FluidDriverOutput::Settings settings;
    settings.wait = FallbackDriverWait(std::chrono::duration_cast<milliseconds>(Clock::now() - start));
    return FluidDriverOutput::Open(Driver, source, settings, failure);
}
constexpr char Jack[] = "jack";
constexpr char Alsa[] = "alsa";

struct OutputRow {
    AudioOutputKind kind;
    // earlier: how long the outputs tried before took, in whole tenths of a second, so a
    // quick failure takes nothing from the next one's wait.
    std::unique_ptr<AudioOutput> (*open)(const Source&, Clock::time_point start, milliseconds earlier,
                                         std::string* failure);
};
// Most wanted first.
constexpr OutputRow OutputsInTurn[] = {
    {AudioOutputKind::PipeWire, OpenPipeWire},
    {AudioOutputKind::PulseAudio, OpenPulseAudio},
    {AudioOutputKind::Jack, OpenFluidDriver<Jack>},
    {AudioOutputKind::Alsa, OpenFluidDriver<Alsa>},
};

}  // namespace

milliseconds FallbackDriverWait(milliseconds sinceOpenBegan) {
    return std::clamp(OpenBudget - sinceOpenBegan, ShortestFallbackWait, FallbackWait);
}

std::unique_ptr<AudioOutput> OpenFirstAudioOutput(const Source& source, const std::vector<AudioOutputKind>& allowed,
                                                  Clock::time_point start, std::string* tried) {
    const Clock::time_point began = Clock::now();
    for (const OutputRow& row : OutputsInTurn) {
        if (std::find(allowed.begin(), allowed.end(), row.kind) == allowed.end()) continue;
        std::string failure;
        const auto earlier = std::chrono::floor<std::chrono::duration<long long, std::deci>>(Clock::now() - began);
        if (auto output = row.open(source, start, earlier, &failure)) return output;
        *tried += (tried->empty() ? "" : "; ") + failure;
    }
    return nullptr;
}

}  // namespace varnolet
