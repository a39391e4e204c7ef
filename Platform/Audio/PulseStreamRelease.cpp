#include "Platform/Audio/PulseStreamRelease.hpp"

#include "Platform/Audio/PulseLibrary.hpp"

namespace kavrel {

namespace {
/// The state callback of a stream let go half-made; it holds the last reference.
void settle(pa_stream* stream, void*) {
    switch (pulse().pa_stream_get_state(stream)) {
        case PA_STREAM_READY:
            pulse().pa_stream_disconnect(stream);  // terminated follows, and with it the last step
            break;
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            pulse().pa_stream_set_state_callback(stream, nullptr, nullptr);
            pulse().pa_stream_unref(stream);  // libpulse holds its own reference through this call
            break;
        case PA_STREAM_UNCONNECTED:
        case PA_STREAM_CREATING:
            break;
    }
}
}  // namespace

void releaseStream(pa_stream* stream) {
    if (stream == nullptr) {
        return;
    }
    pulse().pa_stream_set_read_callback(stream, nullptr, nullptr);
    pulse().pa_stream_set_write_callback(stream, nullptr, nullptr);
    pulse().pa_stream_set_state_callback(stream, nullptr, nullptr);
    switch (pulse().pa_stream_get_state(stream)) {
        case PA_STREAM_CREATING:
            pulse().pa_stream_set_state_callback(stream, &settle, nullptr);
            return;
        case PA_STREAM_READY:
            pulse().pa_stream_disconnect(stream);
            break;
        case PA_STREAM_UNCONNECTED:
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            break;
    }
    pulse().pa_stream_unref(stream);
}

}  // namespace kavrel
