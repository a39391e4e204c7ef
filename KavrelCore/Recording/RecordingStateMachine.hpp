#pragma once

#include "KavrelCore/Recording/RecordingEvent.hpp"
#include "KavrelCore/Recording/RecordingPhase.hpp"

#include <optional>

namespace kavrel {

/// The one table that changes the phase of the recording flow. A pure value: it does no work
/// and calls nobody; its owner serialises `apply` under its own lock.
struct RecordingStateMachine {
    RecordingPhase phase = RecordingPhase::signedOut;

    explicit RecordingStateMachine(RecordingPhase start) : phase(start) {}

    /// Moves to the next phase and returns it, or returns nothing and changes nothing when the
    /// current phase does not accept the event.
    std::optional<RecordingPhase> apply(const RecordingEvent& event);

    /// The transition table itself.
    static std::optional<RecordingPhase> nextPhase(RecordingPhase from, const RecordingEvent& event);

    bool operator==(const RecordingStateMachine&) const = default;
};

}  // namespace kavrel
