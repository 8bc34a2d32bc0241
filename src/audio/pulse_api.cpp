/*
 * Loads the PulseAudio library at run time, once per process, and gives every caller the same
 * function table or the same error.
 */
#include "audio/pulse_api.h"

#include <mutex>

namespace varnolet {
namespace {

std::unique_ptr<PulseApi> Load(std::string& why) {
    auto api = std::make_unique<PulseApi>();
    api->library = std::make_unique<SharedLibrary>(PulseLibraryName);
    SharedLibrary& library = *api->library;
    bool complete = library.IsLoaded();
// Once one lookup fails, the && skips the rest.
#define VARNOLET_RESOLVE(name) complete = complete && library.Resolve(api->name, #name);
    VARNOLET_PULSE_FUNCTIONS(VARNOLET_RESOLVE)
#undef VARNOLET_RESOLVE
    if (!complete) {
        why = library.Error();
        return nullptr;
    }
    return api;
}

}  // namespace

const PulseApi* PulseApi::System(std::string* why) {
    static std::once_flag once;
    static std::unique_ptr<PulseApi> api;
    static std::string error;
    // A failed load is kept too: later calls return null with the stored error and don't try
    // again.
    std::call_once(once, [] { api = Load(error); });
    if (!api && why) *why = error;
    return api.get();
}

}  // namespace varnolet
