/*
 * Loads libpulse at run time and fills a table of its function pointers, once for the process.
 * System runs Load under a once flag and keeps either the complete table or the reason it failed,
 * so later callers get the same answer.
 */
#include "midi/pulse_api.h"

#include <mutex>

namespace varnolet {
namespace {

std::unique_ptr<PulseApi> Load(std::string& why) {
    auto api = std::make_unique<PulseApi>();
    api->library = std::make_unique<SharedLibrary>(PulseLibraryName);
    SharedLibrary& library = *api->library;
#define VARNOLET_RESOLVE(name) library.Resolve(api->name, #name)
    // The chain stops at the first failure, so the error read below belongs to that step. A
    // function added to PulseApi needs a term here too, or its pointer stays null in a table that
    // counts as complete.
    const bool complete =
        library.IsLoaded() && VARNOLET_RESOLVE(pa_threaded_mainloop_new) && VARNOLET_RESOLVE(pa_threaded_mainloop_free) &&
        VARNOLET_RESOLVE(pa_threaded_mainloop_start) &&
        VARNOLET_RESOLVE(pa_threaded_mainloop_in_thread) && VARNOLET_RESOLVE(pa_threaded_mainloop_stop) &&
        VARNOLET_RESOLVE(pa_threaded_mainloop_lock) && VARNOLET_RESOLVE(pa_threaded_mainloop_unlock) &&
        VARNOLET_RESOLVE(pa_threaded_mainloop_get_api) && VARNOLET_RESOLVE(pa_context_new) &&
        VARNOLET_RESOLVE(pa_context_unref) && VARNOLET_RESOLVE(pa_context_connect) &&
        VARNOLET_RESOLVE(pa_context_disconnect) && VARNOLET_RESOLVE(pa_context_get_state) &&
        VARNOLET_RESOLVE(pa_context_set_state_callback) && VARNOLET_RESOLVE(pa_context_errno) &&
        VARNOLET_RESOLVE(pa_strerror) && VARNOLET_RESOLVE(pa_stream_new) && VARNOLET_RESOLVE(pa_stream_unref) &&
        VARNOLET_RESOLVE(pa_stream_connect_playback) && VARNOLET_RESOLVE(pa_stream_disconnect) &&
        VARNOLET_RESOLVE(pa_stream_get_state) && VARNOLET_RESOLVE(pa_stream_set_state_callback) &&
        VARNOLET_RESOLVE(pa_stream_set_write_callback) && VARNOLET_RESOLVE(pa_stream_set_underflow_callback) &&
        VARNOLET_RESOLVE(pa_stream_writable_size) && VARNOLET_RESOLVE(pa_stream_begin_write) &&
        VARNOLET_RESOLVE(pa_stream_cancel_write) && VARNOLET_RESOLVE(pa_stream_write) &&
        VARNOLET_RESOLVE(pa_stream_cork) && VARNOLET_RESOLVE(pa_stream_flush) &&
        VARNOLET_RESOLVE(pa_stream_set_buffer_attr) && VARNOLET_RESOLVE(pa_operation_unref);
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
    // A load that returns null still uses up the flag, so it is not retried. Once this returns,
    // api and error are only read, which needs no lock.
    std::call_once(once, [] { api = Load(error); });
    if (!api && why) *why = error;
    return api.get();
}

}  // namespace varnolet
