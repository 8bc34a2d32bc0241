#pragma once

#include <pipewire/pipewire.h>

#include <memory>
#include <string>

#include "platform/function_table.h"

namespace varnolet {

inline constexpr const char* PipeWireLibraryName = "libpipewire-0.3.so.0";
inline constexpr const char* PipeWirePackage = "libpipewire-0.3-0";

// Each libpipewire function the output uses, named once: the table declares and resolves
// them all. The loop's own calls (events, timers) go through the loop's interface and
// need no symbol.
#define VARNOLET_PIPEWIRE_FUNCTIONS(X) \
    X(pw_init) \
    X(pw_thread_loop_new) \
    X(pw_thread_loop_destroy) \
    X(pw_thread_loop_start) \
    X(pw_thread_loop_stop) \
    X(pw_thread_loop_lock) \
    X(pw_thread_loop_unlock) \
    X(pw_thread_loop_get_loop) \
    X(pw_properties_new) \
    X(pw_stream_new_simple) \
    X(pw_stream_destroy) \
    X(pw_stream_connect) \
    X(pw_stream_set_active) \
    X(pw_stream_update_properties) \
    X(pw_stream_dequeue_buffer) \
    X(pw_stream_queue_buffer) \
    X(pw_stream_get_time_n)

// The few libpipewire functions the PipeWire output uses, found in the library at run
// time, as libpulse's are: the program starts without libpipewire and its plugins, and
// runs the same on a desktop that has none.
struct PipeWireApi {
    VARNOLET_FUNCTION_TABLE_MEMBERS(VARNOLET_PIPEWIRE_FUNCTIONS)

    // The library of the process, loaded and initialised (pw_init) at the first call from
    // any thread and kept for the process's life. Null, with why set, when it cannot be loaded.
    static const PipeWireApi* System(std::string* why = nullptr);

    std::unique_ptr<SharedLibrary> library;
};

}  // namespace varnolet
