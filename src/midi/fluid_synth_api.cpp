#include "midi/fluid_synth_api.h"

#include <mutex>
#include <utility>

namespace varnolet {
namespace {

thread_local std::string lastError;

void KeepError(int, const char* message, void*) { lastError = message ? message : ""; }

// FluidSynth chatters about every driver, soundfont and setting it touches, and names
// each failed attempt as an error; the program says in its own words what a user can
// act on, so nothing of FluidSynth's reaches the terminal. Its errors are kept for that.
void SilenceLog(const FluidSynthApi& api) {
    for (int level : {FLUID_WARN, FLUID_INFO, FLUID_DBG}) api.fluid_set_log_function(level, nullptr, nullptr);
    for (int level : {FLUID_PANIC, FLUID_ERR}) api.fluid_set_log_function(level, KeepError, nullptr);
}

}  // namespace

std::unique_ptr<FluidSynthApi> FluidSynthApi::Load(const std::string& libraryName, std::string* why) {
    auto api = std::make_unique<FluidSynthApi>();
    api->library = std::make_unique<SharedLibrary>(libraryName);
    SharedLibrary& library = *api->library;
#define VARNOLET_RESOLVE(name) library.Resolve(api->name, #name)
    const bool complete = library.IsLoaded() && VARNOLET_RESOLVE(fluid_set_log_function) &&
                          VARNOLET_RESOLVE(new_fluid_settings) && VARNOLET_RESOLVE(delete_fluid_settings) &&
                          VARNOLET_RESOLVE(fluid_settings_setnum) && VARNOLET_RESOLVE(fluid_settings_setint) &&
                          VARNOLET_RESOLVE(fluid_settings_setstr) && VARNOLET_RESOLVE(fluid_settings_getstr_default) &&
                          VARNOLET_RESOLVE(fluid_is_soundfont) && VARNOLET_RESOLVE(new_fluid_synth) &&
                          VARNOLET_RESOLVE(delete_fluid_synth) && VARNOLET_RESOLVE(fluid_synth_sfload) &&
                          VARNOLET_RESOLVE(new_fluid_defsfloader) && VARNOLET_RESOLVE(fluid_sfloader_set_callbacks) &&
                          VARNOLET_RESOLVE(fluid_synth_add_sfloader) &&
                          VARNOLET_RESOLVE(fluid_synth_program_select) && VARNOLET_RESOLVE(fluid_synth_noteon) &&
                          VARNOLET_RESOLVE(fluid_synth_noteoff) && VARNOLET_RESOLVE(fluid_synth_key_pressure) &&
                          VARNOLET_RESOLVE(fluid_synth_cc) && VARNOLET_RESOLVE(fluid_synth_program_change) &&
                          VARNOLET_RESOLVE(fluid_synth_channel_pressure) && VARNOLET_RESOLVE(fluid_synth_pitch_bend) &&
                          VARNOLET_RESOLVE(fluid_synth_write_float) && VARNOLET_RESOLVE(fluid_synth_process) &&
                          VARNOLET_RESOLVE(fluid_synth_get_active_voice_count) &&
                          VARNOLET_RESOLVE(new_fluid_audio_driver2) && VARNOLET_RESOLVE(delete_fluid_audio_driver);
#undef VARNOLET_RESOLVE
    if (!complete) {
        if (why) *why = library.Error();
        return nullptr;
    }
    SilenceLog(*api);
    return api;
}

std::string FluidSynthApi::TakeLastError() { return std::exchange(lastError, std::string()); }

const FluidSynthApi* FluidSynthApi::System(std::string* why) {
    static std::once_flag once;
    static std::unique_ptr<FluidSynthApi> api;
    static std::string error;
    std::call_once(once, [] { api = Load(FluidSynthLibraryName, &error); });
    if (!api && why) *why = error;
    return api.get();
}

}  // namespace varnolet
