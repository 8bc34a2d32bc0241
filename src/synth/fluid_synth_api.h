#pragma once

#include <fluidsynth.h>

#include <memory>
#include <string>

#include "platform/function_table.h"

namespace varnolet {

inline constexpr const char* FluidSynthSharedObjectName = "libfluidsynth.so.3";
inline constexpr const char* FluidSynthPackage = "libfluidsynth3";

// Each FluidSynth function the program uses, named once: the table declares and resolves them all.
#define VARNOLET_FLUID_FUNCTIONS(X) \
    X(fluid_set_log_function) \
    X(new_fluid_settings) \
    X(delete_fluid_settings) \
    X(fluid_settings_setnum) \
    X(fluid_settings_setint) \
    X(fluid_settings_setstr) \
    X(fluid_settings_getstr_default) \
    X(fluid_is_soundfont) \
    X(new_fluid_synth) \
    X(delete_fluid_synth) \
    X(fluid_synth_sfload) \
    X(new_fluid_defsfloader) \
    X(fluid_sfloader_set_callbacks) \
    X(fluid_synth_add_sfloader) \
    X(fluid_synth_program_select) \
    X(fluid_synth_noteon) \
    X(fluid_synth_noteoff) \
    X(fluid_synth_all_sounds_off) \
    X(fluid_synth_key_pressure) \
    X(fluid_synth_cc) \
    X(fluid_synth_program_change) \
    X(fluid_synth_channel_pressure) \
    X(fluid_synth_pitch_bend) \
    X(fluid_synth_write_float) \
    X(fluid_synth_process) \
    X(fluid_synth_get_active_voice_count) \
    X(fluid_synth_set_sample_rate) \
    X(fluid_synth_get_internal_bufsize) \
    X(new_fluid_audio_driver2) \
    X(delete_fluid_audio_driver)

// The few FluidSynth functions the program uses, found in the library at run time:
// nothing of FluidSynth is linked into the program, so its forty-odd dependencies load
// only when the device opens, on whichever thread opens it.
struct FluidSynthApi {
// fluid_synth_set_sample_rate is marked deprecated, with nothing yet in its place for
// changing a synthesizer's rate once it is made.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    VARNOLET_FUNCTION_TABLE_MEMBERS(VARNOLET_FLUID_FUNCTIONS)
#pragma GCC diagnostic pop

    // The library of the process, loaded at the first call from any thread and kept for
    // the process's life. Null, with why set, when it cannot be loaded.
    static const FluidSynthApi* System(std::string* why = nullptr);

    // The library of that file name, loaded anew. Null, with why set, when it cannot be loaded
    // or lacks one of the functions.
    static std::unique_ptr<FluidSynthApi> Load(const std::string& libraryName, std::string* why = nullptr);

    // FluidSynth's last error message on the calling thread, then forgotten.
    static std::string TakeLastError();

    // While one lives, what FluidSynth's own libraries would print on this thread
    // (GLib's warnings from the loaders it tries on a damaged font) goes unsaid: the
    // program says in one line of its own what went wrong.
    class QuietOnThisThread {
    public:
        QuietOnThisThread();
        ~QuietOnThisThread();
        QuietOnThisThread(const QuietOnThisThread&) = delete;
        QuietOnThisThread& operator=(const QuietOnThisThread&) = delete;
    };

    // What a user reads when the library of that name could not be loaded, and why.
    static std::string MissingLibraryMessage(const std::string& libraryName, const std::string& loadError);

    std::unique_ptr<SharedLibrary> library;
};

}  // namespace varnolet
