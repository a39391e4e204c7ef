#pragma once

#include "KavrelCore/Recording/RecordingPhase.hpp"

namespace kavrel {

/// The screens of the recording flow, one per group of phases that share a screen. While the
/// phase moves within a row its screen stays; a move to another row builds the new screen.
enum class RecordingFlowRow {
    preparing,
    recording,
    paused,
    stopConfirm,
    processing,
    speakerReview,
    shareReview,
    success,
    recoverableError,
    unrecoverableError,
    none,
};

RecordingFlowRow recordingFlowRow(RecordingPhase phase);

}  // namespace kavrel
