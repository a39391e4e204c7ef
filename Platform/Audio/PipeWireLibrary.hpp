#pragma once

#include "KavrelCore/Support/RuntimeLibrary.hpp"

#include <pipewire/pipewire.h>

namespace kavrel {

// Every libpipewire function the capture on PipeWire calls (its SPA helpers are inline).
#define KAVREL_PIPEWIRE_FUNCTIONS(X) \
    X(pw_init)                       \
    X(pw_get_library_version)        \
    X(pw_thread_loop_new)            \
    X(pw_thread_loop_destroy)        \
    X(pw_thread_loop_start)          \
    X(pw_thread_loop_stop)           \
    X(pw_thread_loop_lock)           \
    X(pw_thread_loop_unlock)         \
    X(pw_thread_loop_wait)           \
    X(pw_thread_loop_timed_wait)     \
    X(pw_thread_loop_signal)         \
    X(pw_thread_loop_get_loop)       \
    X(pw_context_new)                \
    X(pw_context_destroy)            \
    X(pw_context_connect)            \
    X(pw_core_disconnect)            \
    X(pw_properties_new)             \
    X(pw_properties_set)             \
    X(pw_stream_new)                 \
    X(pw_stream_destroy)             \
    X(pw_stream_add_listener)        \
    X(pw_stream_connect)             \
    X(pw_stream_disconnect)          \
    X(pw_stream_dequeue_buffer)      \
    X(pw_stream_queue_buffer)        \
    X(pw_stream_get_time_n)          \
    X(pw_stream_state_as_string)

/// libpipewire, opened at run time by its versioned name the first time a capture runs on a
/// PipeWire server. Where it is missing the capture goes through the PulseAudio protocol as on
/// any other server. The process's copy is never closed: its data thread may still run at exit.
class PipeWireLibrary : public RuntimeFunctions<PipeWireLibrary> {
public:
    static constexpr const char* versionedName = "libpipewire-0.3.so.0";

    KAVREL_PIPEWIRE_FUNCTIONS(KAVREL_RUNTIME_POINTER)

    /// The process's library, with `pw_init` called once; absent when it cannot be opened.
    static const PipeWireLibrary* initialised();

private:
    friend class RuntimeFunctions<PipeWireLibrary>;
    static constexpr bool staysLoaded = true;
    PipeWireLibrary() = default;
    void resolveFunctions(FunctionResolver& resolve);
    static void reportUnavailable(const std::string& problem);
};

}  // namespace kavrel
