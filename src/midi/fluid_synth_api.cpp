#include "midi/fluid_synth_api.h"

#include <atomic>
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

// GLib's own types, as its header declares them.
using GLogFunc = void (*)(const char* domain, int level, const char* message, void* data);
using GLogSetDefaultHandler = GLogFunc (*)(GLogFunc handler, void* data);

thread_local int quietScopes = 0;
std::atomic<GLogFunc> glibHandler{nullptr};

void PassOnUnlessQuiet(const char* domain, int level, const char* message, void* data) {
    const GLogFunc handler = glibHandler.load();
    if (quietScopes == 0 && handler) handler(domain, level, message, data);
}

// GLib comes with FluidSynth; its messages outside a quiet scope go where they went.
void FilterGLibMessages() {
    static std::once_flag once;
    std::call_once(once, [] {
        static SharedLibrary glib("libglib-2.0.so.0");
        GLogSetDefaultHandler setDefaultHandler = nullptr;
        if (glib.Resolve(setDefaultHandler, "g_log_set_default_handler")) {
            glibHandler = setDefaultHandler(PassOnUnlessQuiet, nullptr);
        }
    });
}

}  // namespace

FluidSynthApi::QuietOnThisThread::QuietOnThisThread() { ++quietScopes; }
FluidSynthApi::QuietOnThisThread::~QuietOnThisThread() { --quietScopes; }

std::unique_ptr<FluidSynthApi> FluidSynthApi::Load(const std::string& libraryName, std::string* why) {
    auto api = std::make_unique<FluidSynthApi>();
    api->library = std::make_unique<SharedLibrary>(libraryName);
    SharedLibrary& library = *api->library;
    bool complete = library.IsLoaded();
#define VARNOLET_RESOLVE(name) complete = complete && library.Resolve(api->name, #name);
    VARNOLET_FLUID_FUNCTIONS(VARNOLET_RESOLVE)
#undef VARNOLET_RESOLVE
    if (!complete) {
        if (why) *why = library.Error();
        return nullptr;
    }
    SilenceLog(*api);
    FilterGLibMessages();
    return api;
}

std::string FluidSynthApi::TakeLastError() { return std::exchange(lastError, std::string()); }

std::string FluidSynthApi::MissingLibraryMessage(const std::string& libraryName, const std::string& loadError) {
    return "cannot load the synthesizer library " + libraryName + " (" + loadError + "); install the Debian package " +
           FluidSynthPackage + ".";
}

const FluidSynthApi* FluidSynthApi::System(std::string* why) {
    static std::once_flag once;
    static std::unique_ptr<FluidSynthApi> api;
    static std::string error;
    std::call_once(once, [] { api = Load(FluidSynthLibraryName, &error); });
    if (!api && why) *why = error;
    return api.get();
}

}  // namespace varnolet
