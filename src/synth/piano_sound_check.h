#pragma once

#include <fluidsynth.h>

namespace varnolet {

struct FluidSynthApi;

// Whether a press on the first channel makes any sound. A font can load with its piano
// unable to play a note (compressed samples that do not decode, zones that name no
// sample): the window would then be silent with no word of why. Plays middle C
// off-line, stopping at the first block that sounds, and leaves the synthesizer as it
// was: no voice sounding, nothing rendered ahead.
bool FirstChannelPianoSounds(const FluidSynthApi& api, fluid_synth_t* synth, double sampleRate);

}  // namespace varnolet
