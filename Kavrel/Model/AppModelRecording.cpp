/*
 * Mirrors the coordinator's recording state into the model's own fields and sends starts and other
 * actions the opposite way. Actions run in the background; their outcome returns through
 * applyCoordinatorState on the UI thread, which stores the phase first, then the other fields, and
 * signals those that differ. Phases can carry a sequence number, so a late delivery cannot undo a
 * newer one. Reaching success also starts the hand-off to the dashboard activity, which reads
 * fields mirrored just before it.
 */
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "KavrelCore/Auth/SessionManager.hpp"
#include "KavrelCore/Recording/DashboardActivityCenter.hpp"
#include "KavrelCore/Recording/RecordingCoordinator.hpp"
#include "KavrelCore/Support/KeyValueStore.hpp"
#include "KavrelCore/Support/RandomUUID.hpp"
#include "KavrelCore/Support/UnicodeText.hpp"

namespace kavrel {

namespace {

// Lets a return to idle after a finished or failed recording be told apart from other returns to
// idle.
bool isEndPhase(RecordingPhase phase) {
    return phase == RecordingPhase::success || phase == RecordingPhase::errorRecoverable ||
           phase == RecordingPhase::errorUnrecoverable;
}

// Includes the upload wait and finalizing, so speakerRevision_ also moves on passes made during
// those two.
bool isReviewPhase(RecordingPhase phase) {
    return phase == RecordingPhase::speakerReview || phase == RecordingPhase::shareReview ||
           phase == RecordingPhase::waitingForUploads || phase == RecordingPhase::finalizing;
}

/// Copies `value` into `field` and announces it, only when it differs.
template <typename T, typename Signal>
void publishIfChanged(AppModel* model, T& field, T value, Signal signal) {
    if (field == value) return;
    field = std::move(value);
    emit(model->*signal)();
}

}  // namespace

// A recording that is paused, interrupted, resuming or failed to resume still shows here, besides
// whatever isCapturing accepts.
bool AppModel::menuBarShowsRecording() const {
    switch (phase_) {
        case RecordingPhase::pausedUser:
        case RecordingPhase::interruptedSystem:
        case RecordingPhase::resuming:
        case RecordingPhase::resumeFailed: return true;
        default: return isCapturing(phase_);
    }
}

// Without a phase only the fields are mirrored; a phase without a sequence skips the order check.
// With 7 applied last, 6 returns at once, 7 mirrors the fields only, and 8 sets the phase and is
// remembered.
void AppModel::applyCoordinatorState(std::optional<RecordingPhase> phase, std::optional<std::uint64_t> sequence) {
    assertUiThread();
    // Notifications from different threads can overtake each other: a phase older than the one
    // applied last is dropped, its fields are read fresh by the newer pass anyway.
    if (phase && sequence) {
        if (*sequence < appliedPhaseSequence_) return;
        // The phase already applied, read again after a start: only the fields are mirrored.
        if (*sequence == appliedPhaseSequence_) phase.reset();
        appliedPhaseSequence_ = *sequence;
    }
    const auto& coordinator = *env_.coordinator();
    if (phase) {
        // Must come before setPhase, while phase_ still holds the previous phase. An ended
        // recording's name is dropped on the way to idle; a return to idle from another phase
        // keeps the name.
        if (*phase == RecordingPhase::idle && isEndPhase(phase_)) setMeetingName("");
        setPhase(*phase);
    }
    publishIfChanged(this, warnings_, coordinator.warnings(), &AppModel::warningsChanged);
    publishIfChanged(this, processingLine_, coordinator.processingLine(), &AppModel::processingLineChanged);
    publishIfChanged(this, startBlocker_, coordinator.startBlocker(), &AppModel::startBlockerChanged);
    publishIfChanged(this, isMappingInFlight_, coordinator.isMappingInFlight(), &AppModel::isMappingInFlightChanged);
    publishIfChanged(this, successSummary_, coordinator.successSummary(), &AppModel::successSummaryChanged);
    publishIfChanged(this, missingChunks_, coordinator.missingChunks(), &AppModel::missingChunksChanged);
    publishIfChanged(this, finalizeAwaitsSignIn_, coordinator.awaitsSignIn(), &AppModel::finalizeAwaitsSignInChanged);
    publishIfChanged(this, finalizeMaySendAnyway_, coordinator.canSendFinalizeAnyway(),
                     &AppModel::finalizeMaySendAnywayChanged);
    publishIfChanged(this, failedRecording_, coordinator.failedRecording(), &AppModel::failedRecordingChanged);
    // Tests phase_ and not the argument, so a pass that brings no new phase still bumps the
    // revision during review.
    if (isReviewPhase(phase_)) {
        ++speakerRevision_;
        emit speakerRevisionChanged();
    }
    setTimerAnchor(coordinator.timerAnchor());
    updateLiveIndicator();
    // Tests the argument and not phase_: a repeat of the applied sequence was reset above, so it
    // refreshes the fields without notifying again. It runs last because the hand-off reads
    // successSummary_.
    if (phase && *phase == RecordingPhase::success) runSuccessHandOff();
}

// The notification, the prompt memory and the has-recorded flag do not depend on a profile. The
// dashboard activity needs both a profile and a recording id, and the method stops at the first
// one missing.
void AppModel::runSuccessHandOff() {
    auto& copy = KavrelCopy::shared();
    if (desktop_.notify)
        desktop_.notify(copy.text("mac.notify_handover_title").toStdString(),
                        copy.text("mac.notify_handover_body").toStdString(), randomUUID());
    if (desktop_.detection.resetPromptMemory) desktop_.detection.resetPromptMemory();
    if (auto key = userKey("kavrel_has_recorded")) defaults().setBool(true, *key);
    if (!profile_) return;
    auto recordingId = env_.coordinator()->currentRecordingId();
    if (!recordingId) return;
    successRecordingId_ = *recordingId;
    emit successRecordingIdChanged();
    // Without a summary the activity is still queued, under an empty name.
    const std::string name = successSummary_ ? successSummary_->meetingName : "";
    setDashboardActivity(env_.activityCenter()->queue(profile_->userId, *recordingId, std::nullopt, name));
    ensureActivityPolling();
}

// The action runs off the UI thread, so it must not touch model fields directly; it gets the
// coordinator as its argument for that reason.
void AppModel::runCoordinatorAction(std::function<void(RecordingCoordinator&)> action, std::function<void()> done) {
    assertUiThread();
    runInBackground([coordinator = env_.coordinator(), action = std::move(action)] { action(*coordinator); },
                    std::move(done));
}

void AppModel::startRecording(std::function<void()> done) {
    assertUiThread();
    runInBackground([this] { startRecordingBlocking(); }, std::move(done));
}

// Visits the UI thread twice: first to gather the context, last to apply the resulting phase. The
// coordinator's start runs in between, off the UI thread. Without a session nothing is started or
// reset.
void AppModel::startRecordingBlocking() {
    auto session = currentSession();
    if (!session) return;
    // Read the selection on the UI thread, as it is at this moment.
    auto context = onUiThread([this, session] {
        // Clears what an earlier recording left in the timer and the level meters.
        setTimerAnchor(std::nullopt);
        levels_->reset();
        PreflightContext context;
        context.user = session->user;
        // A blank name would register the recording under nobody: the address stands in.
        const bool hasName = profile_ && profile_->fullName && !UnicodeText::trimmed(*profile_->fullName).empty();
        context.userName = hasName ? *profile_->fullName : session->user.email;
        context.organizationId = profile_ ? profile_->organizationId : std::nullopt;
        if (!meetingName_.empty()) context.meetingName = meetingName_;
        context.microphoneDeviceId = selectedMicrophoneId_;
        // Without the permission this start runs with system audio off, while systemAudioMode_
        // keeps the user's choice.
        context.systemAudioMode =
            systemAudioPermission_ == PermissionState::granted ? systemAudioMode_ : SystemAudioMode::off;
        if (systemAudioMode_ == SystemAudioMode::app) context.systemAudioTargetId = selectedSystemSourceId_;
        context.outputDeviceId = selectedOutputId_;
        context.outputLanguage = defaults().stringForKey("kavrel_output_language").value_or("nl");
        return context;
    });
    // The lambda above returns a context on every path, so an empty result means it did not run.
    if (!context) return;
    const auto& coordinator = env_.coordinator();
    coordinator->startRecording(*context);
    // The phase tells whether the start took hold; the stored share defaults are applied only
    // then.
    if (isCapturing(coordinator->phase())) {
        auto& store = defaults();
        const bool attachWord = store.boolForKey("kavrel_default_attach_word").value_or(false);
        // Only a stored flag counts; anything else keeps the transcription in.
        const bool includeTranscription = store.stringForKey("kavrel_default_include_transcription")
                                              ? true
                                              : store.boolForKey("kavrel_default_include_transcription").value_or(true);
        coordinator->updateShare([&](ShareComposer& share) {
            share.attachmentWord = attachWord;
            share.includeTranscription = includeTranscription;
        });
    }
    // Phase and sequence come from one call so that they belong together. If a notification
    // already applied this phase, the equal sequence makes this pass mirror the fields only.
    const auto [phase, sequence] = coordinator->phaseWithSequence();
    onUiThread([this, phase, sequence] { applyCoordinatorState(phase, sequence); });
}

}  // namespace kavrel
