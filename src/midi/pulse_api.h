#pragma once

#include <pulse/pulseaudio.h>

#include <memory>
#include <string>

#include "midi/shared_library.h"

namespace varnolet {

inline constexpr const char* PulseLibraryName = "libpulse.so.0";
inline constexpr const char* PulsePackage = "libpulse0";

// The few libpulse functions the PulseAudio output uses, found in the library at run
// time: linked in, libpulse and its dozen dependencies would load before the window
// can start; found here, they load with the synthesizer on the thread that opens it.
struct PulseApi {
#define VARNOLET_PULSE_FUNCTION(name) decltype(&::name) name = nullptr
    VARNOLET_PULSE_FUNCTION(pa_threaded_mainloop_new);
    VARNOLET_PULSE_FUNCTION(pa_threaded_mainloop_free);
    VARNOLET_PULSE_FUNCTION(pa_threaded_mainloop_start);
    VARNOLET_PULSE_FUNCTION(pa_threaded_mainloop_in_thread);
    VARNOLET_PULSE_FUNCTION(pa_threaded_mainloop_stop);
    VARNOLET_PULSE_FUNCTION(pa_threaded_mainloop_lock);
    VARNOLET_PULSE_FUNCTION(pa_threaded_mainloop_unlock);
    VARNOLET_PULSE_FUNCTION(pa_threaded_mainloop_get_api);
    VARNOLET_PULSE_FUNCTION(pa_context_new);
    VARNOLET_PULSE_FUNCTION(pa_context_unref);
    VARNOLET_PULSE_FUNCTION(pa_context_connect);
    VARNOLET_PULSE_FUNCTION(pa_context_disconnect);
    VARNOLET_PULSE_FUNCTION(pa_context_get_state);
    VARNOLET_PULSE_FUNCTION(pa_context_set_state_callback);
    VARNOLET_PULSE_FUNCTION(pa_context_errno);
    VARNOLET_PULSE_FUNCTION(pa_strerror);
    VARNOLET_PULSE_FUNCTION(pa_stream_new);
    VARNOLET_PULSE_FUNCTION(pa_stream_unref);
    VARNOLET_PULSE_FUNCTION(pa_stream_connect_playback);
    VARNOLET_PULSE_FUNCTION(pa_stream_disconnect);
    VARNOLET_PULSE_FUNCTION(pa_stream_get_state);
    VARNOLET_PULSE_FUNCTION(pa_stream_set_state_callback);
    VARNOLET_PULSE_FUNCTION(pa_stream_set_write_callback);
    VARNOLET_PULSE_FUNCTION(pa_stream_set_underflow_callback);
    VARNOLET_PULSE_FUNCTION(pa_stream_writable_size);
    VARNOLET_PULSE_FUNCTION(pa_stream_begin_write);
    VARNOLET_PULSE_FUNCTION(pa_stream_cancel_write);
    VARNOLET_PULSE_FUNCTION(pa_stream_write);
    VARNOLET_PULSE_FUNCTION(pa_stream_cork);
    VARNOLET_PULSE_FUNCTION(pa_stream_flush);
    VARNOLET_PULSE_FUNCTION(pa_stream_set_buffer_attr);
    VARNOLET_PULSE_FUNCTION(pa_operation_unref);
#undef VARNOLET_PULSE_FUNCTION

    // The library of the process, loaded at the first call from any thread and kept for
    // the process's life. Null, with why set, when it cannot be loaded.
    static const PulseApi* System(std::string* why = nullptr);

    std::unique_ptr<SharedLibrary> library;
};

}  // namespace varnolet
