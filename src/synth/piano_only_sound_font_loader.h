#pragma once

#include <fluidsynth.h>

namespace varnolet {

struct FluidSynthApi;

// Adds to synth a soundfont loader that reads every font with its preset tables cut
// down to the piano, bank 0 program 0, and its zones for the press button's keys
// (one_preset_sound_font_file.h): the only preset and notes ever played. Fonts without that preset, or laid out otherwise, load whole. False
// when FluidSynth refuses the loader; then fonts load as FluidSynth reads them.
bool AddPianoOnlySoundFontLoader(const FluidSynthApi& api, fluid_settings_t* settings, fluid_synth_t* synth);

}  // namespace varnolet
