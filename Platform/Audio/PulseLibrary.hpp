#pragma once

#include "KavrelCore/Support/RuntimeLibrary.hpp"

#include <expected>
#include <memory>
#include <string>

#include <pulse/pulseaudio.h>

namespace kavrel {

// Every libpulse function the audio layer calls.
#define KAVREL_PULSE_FUNCTIONS(X) \
    X(pa_channel_map_init_extend)               \
    X(pa_channel_map_parse)                     \
    X(pa_channel_map_snprint)                   \
    X(pa_context_connect)                       \
    X(pa_context_disconnect)                    \
    X(pa_context_errno)                         \
    X(pa_context_get_server_info)               \
    X(pa_context_get_sink_info_list)            \
    X(pa_context_get_sink_input_info_list)      \
    X(pa_context_get_source_info_list)          \
    X(pa_context_get_source_output_info_list)   \
    X(pa_context_get_state)                     \
    X(pa_context_new_with_proplist)             \
    X(pa_context_set_default_sink)              \
    X(pa_context_set_state_callback)            \
    X(pa_context_set_subscribe_callback)        \
    X(pa_context_subscribe)                     \
    X(pa_context_unref)                         \
    X(pa_mainloop_free)                         \
    X(pa_mainloop_get_api)                      \
    X(pa_mainloop_new)                          \
    X(pa_mainloop_quit)                         \
    X(pa_mainloop_run)                          \
    X(pa_mainloop_set_poll_func)                \
    X(pa_operation_cancel)                      \
    X(pa_operation_get_state)                   \
    X(pa_operation_unref)                       \
    X(pa_proplist_free)                         \
    X(pa_proplist_gets)                         \
    X(pa_proplist_new)                          \
    X(pa_proplist_sets)                         \
    X(pa_sample_spec_valid)                     \
    X(pa_stream_connect_playback)               \
    X(pa_stream_connect_record)                 \
    X(pa_stream_disconnect)                     \
    X(pa_stream_drop)                           \
    X(pa_stream_get_device_index)               \
    X(pa_stream_get_state)                      \
    X(pa_stream_get_timing_info)                \
    X(pa_stream_new)                            \
    X(pa_stream_peek)                           \
    X(pa_stream_set_monitor_stream)             \
    X(pa_stream_set_read_callback)              \
    X(pa_stream_set_state_callback)             \
    X(pa_stream_set_write_callback)             \
    X(pa_stream_unref)                          \
    X(pa_stream_update_timing_info)             \
    X(pa_stream_write)                          \
    X(pa_usec_to_bytes)

/// libpulse, opened at run time by its versioned name when the first connection to the sound
/// server is made. Linked in, it and what it pulls in (libpulsecommon, libsndfile and its codecs,
/// about a dozen libraries) would be loaded and relocated before the program's first line, while
/// the first screen needs no sound server.
/// The process's copy is never closed: main loops' threads and streams' callbacks may still run
/// at exit.
class PulseLibrary : public RuntimeFunctions<PulseLibrary> {
public:
    static constexpr const char* versionedName = "libpulse.so.0";

    KAVREL_PULSE_FUNCTIONS(KAVREL_RUNTIME_POINTER)

private:
    friend class RuntimeFunctions<PulseLibrary>;
    PulseLibrary() = default;
    void resolveFunctions(FunctionResolver& resolve);
    static void reportUnavailable(const std::string& problem);
};

/// The loaded library, for code that runs only once a connection stands (a connection is made
/// only after `PulseLibrary::shared()` gave it).
inline const PulseLibrary& pulse() { return *PulseLibrary::shared(); }

}  // namespace kavrel
