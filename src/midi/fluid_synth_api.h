#pragma once

#include <fluidsynth.h>

#include <memory>
#include <string>

#include "midi/shared_library.h"

namespace varnolet {

inline constexpr const char* FluidSynthLibraryName = "libfluidsynth.so.3";
inline constexpr const char* FluidSynthPackage = "libfluidsynth3";

// The few FluidSynth functions the program uses, found in the library at run time:
// nothing of FluidSynth is linked into the program, so its forty-odd dependencies load
// only when the device opens, on whichever thread opens it.
struct FluidSynthApi {
#define VARNOLET_FLUID_FUNCTION(name) decltype(&::name) name = nullptr
    VARNOLET_FLUID_FUNCTION(fluid_set_log_function);
    VARNOLET_FLUID_FUNCTION(new_fluid_settings);
    VARNOLET_FLUID_FUNCTION(delete_fluid_settings);
    VARNOLET_FLUID_FUNCTION(fluid_settings_setnum);
    VARNOLET_FLUID_FUNCTION(fluid_settings_setint);
    VARNOLET_FLUID_FUNCTION(fluid_settings_setstr);
    VARNOLET_FLUID_FUNCTION(fluid_settings_getstr_default);
    VARNOLET_FLUID_FUNCTION(fluid_is_soundfont);
    VARNOLET_FLUID_FUNCTION(new_fluid_synth);
    VARNOLET_FLUID_FUNCTION(delete_fluid_synth);
    VARNOLET_FLUID_FUNCTION(fluid_synth_sfload);
    VARNOLET_FLUID_FUNCTION(new_fluid_defsfloader);
    VARNOLET_FLUID_FUNCTION(fluid_sfloader_set_callbacks);
    VARNOLET_FLUID_FUNCTION(fluid_synth_add_sfloader);
    VARNOLET_FLUID_FUNCTION(fluid_synth_program_select);
    VARNOLET_FLUID_FUNCTION(fluid_synth_noteon);
    VARNOLET_FLUID_FUNCTION(fluid_synth_noteoff);
    VARNOLET_FLUID_FUNCTION(fluid_synth_key_pressure);
    VARNOLET_FLUID_FUNCTION(fluid_synth_cc);
    VARNOLET_FLUID_FUNCTION(fluid_synth_program_change);
    VARNOLET_FLUID_FUNCTION(fluid_synth_channel_pressure);
    VARNOLET_FLUID_FUNCTION(fluid_synth_pitch_bend);
    VARNOLET_FLUID_FUNCTION(fluid_synth_write_float);
    VARNOLET_FLUID_FUNCTION(fluid_synth_process);
    VARNOLET_FLUID_FUNCTION(fluid_synth_get_active_voice_count);
    VARNOLET_FLUID_FUNCTION(new_fluid_audio_driver2);
    VARNOLET_FLUID_FUNCTION(delete_fluid_audio_driver);
#undef VARNOLET_FLUID_FUNCTION

    // The library of the process, loaded at the first call from any thread and kept for
    // the process's life. Null, with why set, when it cannot be loaded.
    static const FluidSynthApi* System(std::string* why = nullptr);

    // The library of that file name, loaded anew. Null, with why set, when it cannot be loaded
    // or lacks one of the functions.
    static std::unique_ptr<FluidSynthApi> Load(const std::string& libraryName, std::string* why = nullptr);

    // FluidSynth's last error message on the calling thread, then forgotten.
    static std::string TakeLastError();

    std::unique_ptr<SharedLibrary> library;
};

}  // namespace varnolet
