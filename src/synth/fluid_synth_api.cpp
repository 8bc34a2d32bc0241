#include "synth/fluid_synth_api.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>

#include "platform/address_space.h"
#include "platform/function_table.h"

namespace varnolet {
namespace {

// A fixed buffer, not a string: a thread-local object with a destructor makes glibc
// register that destructor at the thread's first use, and glibc ends the program on the
// spot when it has no memory for that, which is just when FluidSynth reports failures.
constexpr std::size_t KeptErrorSize = 512;
thread_local char lastError[KeptErrorSize];

// Called inside FluidSynth's C code, which no exception may cross; a longer message is
// cut short, and the caller's own words still say what failed.
void KeepError(int, const char* message, void*) noexcept {
    std::snprintf(lastError, sizeof lastError, "%s", message ? message : "");
}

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
    std::unique_ptr<FluidSynthApi> api = LoadFunctionTable<FluidSynthApi>(libraryName, why);
    if (!api) return nullptr;
    SilenceLog(*api);
    FilterGLibMessages();
    return api;
}

std::string FluidSynthApi::TakeLastError() {
    std::string taken(lastError);
    lastError[0] = '\0';
    return taken;
}

std::string FluidSynthApi::MissingLibraryMessage(const std::string& libraryName, const std::string& loadError) {
    const std::string cannot = "cannot load the synthesizer library " + libraryName + " (" + loadError + ")";
    // Installed but not mapped for want of memory ("failed to map segment"): installing
    // it again would not help, and the line says first that memory ran out.
    if (!CanStillMap(AudioServerPoolBytes)) return cannot + ".";
    return cannot + "; install the Debian package " + FluidSynthPackage + ".";
}

const FluidSynthApi* FluidSynthApi::System(std::string* why) {
    return LoadedOnce<FluidSynthApi>([](std::string* error) { return Load(FluidSynthSharedObjectName, error); }, why);
}

}  // namespace varnolet
