#include "synth/audio_outputs_in_turn.h"

#include <algorithm>
#include <chrono>

#include "audio/pulse/pulse_output.h"
#include "synth/fluid_driver_output.h"
#include "synth/synthesizer_source.h"

namespace varnolet {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using Source = std::shared_ptr<SynthesizerSource>;

// However the outputs fail, the box comes within about this long of the open.
constexpr milliseconds PulseWait{2000};
constexpr milliseconds OpenBudget{2500};
constexpr milliseconds FallbackWait{500};
constexpr milliseconds ShortestFallbackWait{200};

std::unique_ptr<AudioOutput> OpenPulseAudio(const Source& source, Clock::time_point, std::string* failure) {
    return OpenPulseAudioOutput(*source, PulseWait, failure);
}

// FluidSynth's own drivers get what is left of the open's budget, within bounds.
template <const char* Driver>
std::unique_ptr<AudioOutput> OpenFluidDriver(const Source& source, Clock::time_point start, std::string* failure) {
    FluidDriverOutput::Settings settings;
    const auto left = std::chrono::duration_cast<milliseconds>(start + OpenBudget - Clock::now());
    settings.wait = std::clamp(left, ShortestFallbackWait, FallbackWait);
    return FluidDriverOutput::Open(Driver, source, settings, failure);
}
constexpr char Jack[] = "jack";
constexpr char Alsa[] = "alsa";

struct OutputRow {
    AudioOutputKind kind;
    std::unique_ptr<AudioOutput> (*open)(const Source&, Clock::time_point start, std::string* failure);
};
// Most wanted first.
constexpr OutputRow OutputsInTurn[] = {
    {AudioOutputKind::PulseAudio, OpenPulseAudio},
    {AudioOutputKind::Jack, OpenFluidDriver<Jack>},
    {AudioOutputKind::Alsa, OpenFluidDriver<Alsa>},
};

}  // namespace

std::unique_ptr<AudioOutput> OpenFirstAudioOutput(const Source& source, const std::vector<AudioOutputKind>& allowed,
                                                  Clock::time_point start, std::string* tried) {
    for (const OutputRow& row : OutputsInTurn) {
        if (std::find(allowed.begin(), allowed.end(), row.kind) == allowed.end()) continue;
        std::string failure;
        if (auto output = row.open(source, start, &failure)) return output;
        *tried += (tried->empty() ? "" : "; ") + failure;
    }
    return nullptr;
}

}  // namespace varnolet
