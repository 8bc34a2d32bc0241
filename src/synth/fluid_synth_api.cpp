#include "synth/fluid_synth_api.h"

#include <utility>

#include "platform/function_table.h"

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
    std::unique_ptr<FluidSynthApi> api = LoadFunctionTable<FluidSynthApi>(libraryName, why);
    if (api) SilenceLog(*api);
    return api;
}

std::string FluidSynthApi::TakeLastError() { return std::exchange(lastError, std::string()); }

std::string FluidSynthApi::MissingLibraryMessage(const std::string& libraryName, const std::string& loadError) {
    return "cannot load the synthesizer library " + libraryName + " (" + loadError + "); install the Debian package " +
           FluidSynthPackage + ".";
}

const FluidSynthApi* FluidSynthApi::System(std::string* why) {
    return LoadedOnce<FluidSynthApi>([](std::string* error) { return Load(FluidSynthSharedObjectName, error); }, why);
}

}  // namespace varnolet
