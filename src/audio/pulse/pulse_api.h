#pragma once

#include <pulse/pulseaudio.h>

#include <memory>
#include <string>

#include "platform/function_table.h"

namespace varnolet {

inline constexpr const char* PulseLibraryName = "libpulse.so.0";
inline constexpr const char* PulsePackage = "libpulse0";

// Each libpulse function the output uses, named once: the table declares and resolves them all.
#define VARNOLET_PULSE_FUNCTIONS(X) \
    X(pa_threaded_mainloop_new) \
    X(pa_threaded_mainloop_free) \
    X(pa_threaded_mainloop_start) \
    X(pa_threaded_mainloop_in_thread) \
    X(pa_threaded_mainloop_stop) \
    X(pa_threaded_mainloop_lock) \
    X(pa_threaded_mainloop_unlock) \
    X(pa_threaded_mainloop_get_api) \
    X(pa_context_new) \
    X(pa_context_unref) \
    X(pa_context_connect) \
    X(pa_context_disconnect) \
    X(pa_context_get_state) \
    X(pa_context_set_state_callback) \
    X(pa_context_errno) \
    X(pa_strerror) \
    X(pa_stream_new) \
    X(pa_stream_unref) \
    X(pa_stream_connect_playback) \
    X(pa_stream_disconnect) \
    X(pa_stream_get_state) \
    X(pa_stream_set_state_callback) \
    X(pa_stream_set_write_callback) \
    X(pa_stream_set_underflow_callback) \
    X(pa_stream_writable_size) \
    X(pa_stream_begin_write) \
    X(pa_stream_cancel_write) \
    X(pa_stream_write) \
    X(pa_stream_cork) \
    X(pa_stream_flush) \
    X(pa_stream_set_buffer_attr) \
    X(pa_stream_update_timing_info) \
    X(pa_stream_get_timing_info) \
    X(pa_operation_unref)

// The few libpulse functions the PulseAudio output uses, found in the library at run
// time: linked in, libpulse and its dozen dependencies would load before the window
// can start; found here, they load with the synthesizer on the thread that opens it.
struct PulseApi {
    VARNOLET_FUNCTION_TABLE_MEMBERS(VARNOLET_PULSE_FUNCTIONS)

    // The library of the process, loaded at the first call from any thread and kept for
    // the process's life. Null, with why set, when it cannot be loaded.
    static const PulseApi* System(std::string* why = nullptr);

    std::unique_ptr<SharedLibrary> library;
};

}  // namespace varnolet
