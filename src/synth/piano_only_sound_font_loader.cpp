#include "synth/piano_only_sound_font_loader.h"

#include "synth/fluid_synth_api.h"
#include "midi/midi_out_port.h"
#include "soundfont/one_preset_sound_font_file.h"

namespace varnolet {

namespace {

constexpr std::uint16_t PianoBank = 0;
constexpr std::uint16_t PianoProgram = 0;
// The press button's 24 keys, C3 up, each at the one velocity it presses with: the
// zones and samples for any other note are never loaded.
constexpr NotesPlayed PressButtonNotes{60, 83, MidiOutPort::PressVelocity, MidiOutPort::PressVelocity};

OnePresetSoundFontFile& File(void* handle) { return *static_cast<OnePresetSoundFontFile*>(handle); }

// These run inside FluidSynth's C code, which no exception may cross: a font that cannot
// be read (out of memory for its tables, say) is one FluidSynth cannot load, and the
// next candidate is tried.
void* Open(const char* path) noexcept {
    try {
        return OnePresetSoundFontFile::Open(path, PianoBank, PianoProgram, PressButtonNotes).release();
    } catch (...) {
        return nullptr;
    }
}

int Read(void* buffer, fluid_long_long_t bytes, void* handle) noexcept {
    return File(handle).Read(buffer, bytes) ? FLUID_OK : FLUID_FAILED;
}

int Seek(void* handle, fluid_long_long_t offset, int origin) noexcept {
    return File(handle).Seek(offset, origin) ? FLUID_OK : FLUID_FAILED;
}

fluid_long_long_t Tell(void* handle) noexcept { return File(handle).Tell(); }

int Close(void* handle) noexcept {
    delete &File(handle);
    return FLUID_OK;
}

}  // namespace

bool AddPianoOnlySoundFontLoader(const FluidSynthApi& api, fluid_settings_t* settings, fluid_synth_t* synth) {
    fluid_sfloader_t* loader = api.new_fluid_defsfloader(settings);
    if (!loader) return false;
    api.fluid_sfloader_set_callbacks(loader, Open, Read, Seek, Tell, Close);
    // Added last, it is tried first; the synthesizer owns it from here.
    api.fluid_synth_add_sfloader(synth, loader);
    return true;
}

}  // namespace varnolet
