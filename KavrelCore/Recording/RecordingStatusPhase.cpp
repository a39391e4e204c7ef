/*
 * Gives each phase its text form and its place in the order used to pick one row. Reading text
 * goes through toString, so that switch is the only place here that spells the values.
 */
#include "KavrelCore/Recording/RecordingStatusPhase.hpp"

namespace kavrel {

std::string_view toString(RecordingStatusPhase phase) {
    switch (phase) {
        case RecordingStatusPhase::recording: return "recording";
        case RecordingStatusPhase::transcribing: return "transcribing";
        case RecordingStatusPhase::generating: return "generating";
        case RecordingStatusPhase::delivered: return "delivered";
        case RecordingStatusPhase::failed: return "failed";
    }
    return {};
}

// A phase left out of this list is never recognised, even when toString knows its text. No match
// gives nullopt.
std::optional<RecordingStatusPhase> recordingStatusPhaseFromString(std::string_view text) {
    for (auto phase : {RecordingStatusPhase::recording, RecordingStatusPhase::transcribing,
                       RecordingStatusPhase::generating, RecordingStatusPhase::delivered,
                       RecordingStatusPhase::failed}) {
        if (toString(phase) == text) return phase;
    }
    return std::nullopt;
}

// Zero puts a failed row below a recording one (1).
int rank(RecordingStatusPhase phase) {
    switch (phase) {
        case RecordingStatusPhase::recording: return 1;
        case RecordingStatusPhase::transcribing: return 2;
        case RecordingStatusPhase::generating: return 3;
        case RecordingStatusPhase::delivered: return 4;
        case RecordingStatusPhase::failed: return 0;
    }
    return 0;
}

}  // namespace kavrel
