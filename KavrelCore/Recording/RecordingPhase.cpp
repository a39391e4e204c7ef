/*
 * Translates phases to their stored words and back, and sorts them into groups for the rest of the
 * flow. A single table supplies both directions and the list of all phases. `toString` and the
 * range tests work on the numeric value of the enum, so the declaration order in the header is
 * part of the logic: moving a phase there can change its word and its groups.
 */
#include "KavrelCore/Recording/RecordingPhase.hpp"

#include "KavrelCore/Support/CoreJSON.hpp"

#include <utility>

namespace kavrel {

namespace {

using P = RecordingPhase;

// Row i must hold the phase whose enum value is i: `idle` has the value 1 and stands in row 1. A
// new phase needs a row at the matching place, and the size 29 raised here and in
// `allRecordingPhases`.
constexpr std::array<std::pair<RecordingPhase, std::string_view>, 29> recordingPhaseRawValues{{
    {P::signedOut, "signed_out"},
    {P::idle, "idle"},
    {P::updateRequired, "update_required"},
    {P::preflightCheck, "preflight_check"},
    {P::permissionMicrophoneNeeded, "permission_microphone_needed"},
    {P::permissionSystemAudioNeeded, "permission_system_audio_needed"},
    {P::audioDeviceMissing, "audio_device_missing"},
    {P::limitBlocked, "limit_blocked"},
    {P::initRecording, "init_recording"},
    {P::startingNativeRecorder, "starting_native_recorder"},
    {P::recording, "recording"},
    {P::recordingDeviceWarning, "recording_device_warning"},
    {P::recordingNoAudioWarning, "recording_no_audio_warning"},
    {P::recordingOfflineBuffering, "recording_offline_buffering"},
    {P::recordingRouteChanged, "recording_route_changed"},
    {P::pausedUser, "paused_user"},
    {P::interruptedSystem, "interrupted_system"},
    {P::resuming, "resuming"},
    {P::resumeFailed, "resume_failed"},
    {P::stopConfirm, "stop_confirm"},
    {P::stoppingNativeRecorder, "stopping_native_recorder"},
    {P::processingMapping, "processing_mapping"},
    {P::speakerReview, "speaker_review"},
    {P::shareReview, "share_review"},
    {P::waitingForUploads, "waiting_for_uploads"},
    {P::finalizing, "finalizing"},
    {P::success, "success"},
    {P::errorRecoverable, "error_recoverable"},
    {P::errorUnrecoverable, "error_unrecoverable"},
}};

constexpr int order(RecordingPhase phase) { return static_cast<int>(phase); }

}  // namespace

const std::array<RecordingPhase, 29>& allRecordingPhases() {
    // Built on the first call, which the language makes thread-safe. The returned reference stays
    // valid until the program ends.
    static const std::array<RecordingPhase, 29> phases = [] {
        std::array<RecordingPhase, 29> result{};
        for (std::size_t i = 0; i < recordingPhaseRawValues.size(); ++i) result[i] = recordingPhaseRawValues[i].first;
        return result;
    }();
    return phases;
}

// Needs a declared phase, since the index is not checked.
std::string_view toString(RecordingPhase phase) { return recordingPhaseRawValues[static_cast<std::size_t>(order(phase))].second; }

std::optional<RecordingPhase> recordingPhaseFromString(std::string_view text) {
    // The match is exact, including case: "Recording" finds nothing.
    for (const auto& [phase, raw] : recordingPhaseRawValues) {
        if (raw == text) return phase;
    }
    return std::nullopt;
}

bool isCapturing(RecordingPhase phase) {
    // A new phase counts as not capturing until it is listed here.
    switch (phase) {
    case P::recording:
    case P::recordingDeviceWarning:
    case P::recordingNoAudioWarning:
    case P::recordingOfflineBuffering:
    case P::recordingRouteChanged:
    case P::stopConfirm:
        return true;
    default:
        return false;
    }
}

bool isPaused(RecordingPhase phase) {
    return phase == P::pausedUser || phase == P::interruptedSystem || phase == P::resumeFailed;
}

bool isInActiveSession(RecordingPhase phase) {
    // The range runs from value 8 to 25. `preflightCheck` (3) and `errorRecoverable` (27) lie
    // outside it and are named for that reason.
    return phase == P::preflightCheck || phase == P::errorRecoverable ||
           (order(phase) >= order(P::initRecording) && order(phase) <= order(P::finalizing));
}

bool presentsFlowOverlay(RecordingPhase phase) {
    // The open end takes in `success` and both errors. The permission, device and limit phases (4
    // to 7) come before `initRecording` and stay out.
    return phase == P::preflightCheck || order(phase) >= order(P::initRecording);
}

void to_json(nlohmann::json& json, RecordingPhase phase) { json = toString(phase); }

void from_json(const nlohmann::json& json, RecordingPhase& phase) {
    const auto parsed = recordingPhaseFromString(json.get<std::string>());
    // Checked before the assignment, so `phase` keeps its old value when this throws.
    if (!parsed) throw CoreJSON::DecodingError("unknown recording phase");
    phase = *parsed;
}

}  // namespace kavrel
