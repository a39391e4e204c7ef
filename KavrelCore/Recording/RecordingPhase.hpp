#pragma once

#include <array>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kavrel {

/// The phases of the recording flow, in display order; raw values are snake case.
enum class RecordingPhase {
    signedOut,
    idle,
    updateRequired,
    preflightCheck,
    permissionMicrophoneNeeded,
    permissionSystemAudioNeeded,
    audioDeviceMissing,
    limitBlocked,
    initRecording,
    startingNativeRecorder,
    recording,
    recordingDeviceWarning,
    recordingNoAudioWarning,
    recordingOfflineBuffering,
    recordingRouteChanged,
    pausedUser,
    interruptedSystem,
    resuming,
    resumeFailed,
    stopConfirm,
    stoppingNativeRecorder,
    processingMapping,
    speakerReview,
    shareReview,
    waitingForUploads,
    finalizing,
    success,
    errorRecoverable,
    errorUnrecoverable,
};

/// Every phase in declaration order.
const std::array<RecordingPhase, 29>& allRecordingPhases();

std::string_view toString(RecordingPhase phase);
/// Nothing for a text that is no raw value.
std::optional<RecordingPhase> recordingPhaseFromString(std::string_view text);

/// Audio is being captured: `recording`, the four live warnings and `stopConfirm`.
bool isCapturing(RecordingPhase phase);
/// A recording held without capturing, to be resumed: `pausedUser`, `interruptedSystem` and
/// `resumeFailed`.
bool isPaused(RecordingPhase phase);
/// A started recording that has not ended: `preflightCheck`, `initRecording` to `finalizing`,
/// and `errorRecoverable`.
bool isInActiveSession(RecordingPhase phase);
/// The flow overlay shows: `preflightCheck` and every phase from `initRecording` on.
bool presentsFlowOverlay(RecordingPhase phase);

void to_json(nlohmann::json& json, RecordingPhase phase);
/// Throws CoreJSON::DecodingError for a text that is no raw value.
void from_json(const nlohmann::json& json, RecordingPhase& phase);

}  // namespace kavrel
