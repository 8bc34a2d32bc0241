#include "synth/piano_sound_check.h"

#include <algorithm>
#include <vector>

#include "synth/fluid_synth_api.h"

namespace varnolet {

namespace {

constexpr int CheckedKey = 60;
constexpr int CheckedVelocity = 100;
// A piano sounds in its first block; a font may delay its attack a little, but a press
// heard this late would already be wrong for a learner timing it.
constexpr double LongestSilentStart = 0.05;

}  // namespace

bool FirstChannelPianoSounds(const FluidSynthApi& api, fluid_synth_t* synth, double sampleRate) {
    // Whole blocks only, so nothing is left rendered ahead for the stream's first read.
    const int block = std::max(api.fluid_synth_get_internal_bufsize(synth), 1);
    const int blocks = std::max(1, static_cast<int>(LongestSilentStart * sampleRate) / block);
    std::vector<float> left(static_cast<std::size_t>(block));
    std::vector<float> right(static_cast<std::size_t>(block));

    bool heard = false;
    if (api.fluid_synth_noteon(synth, 0, CheckedKey, CheckedVelocity) == FLUID_OK) {
        for (int i = 0; i < blocks && !heard; ++i) {
            api.fluid_synth_write_float(synth, block, left.data(), 0, 1, right.data(), 0, 1);
            const auto sounds = [](float sample) { return sample != 0.0F; };
            heard = std::any_of(left.begin(), left.end(), sounds) || std::any_of(right.begin(), right.end(), sounds);
        }
    }
    // Released first, so the channel keeps no trace of the key; then cut off with no
    // release tail, and one block more so the voices cut off are free again.
    api.fluid_synth_noteoff(synth, 0, CheckedKey);
    api.fluid_synth_all_sounds_off(synth, 0);
    api.fluid_synth_write_float(synth, block, left.data(), 0, 1, right.data(), 0, 1);
    return heard;
}

}  // namespace varnolet
