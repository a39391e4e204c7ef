/*
 * Takes a recording from the start request to running capture, or to a refusal with a blocker for
 * the user. Control runs through local checks, registration with the backend, uploader setup, the
 * recorder itself and then the record that recovery reads; each stage begins only when the one
 * before it succeeded. A generation number taken at the start is compared again after the waits,
 * so a start that was overtaken stops changing the flow. Refusals go through one shared method,
 * while a capture that outlived its start is stopped and its chunks kept or dropped.
 */
#include "KavrelCore/Recording/RecordingCoordinator.hpp"

#include "KavrelCore/Recording/RecorderErrorText.hpp"
#include "KavrelCore/Recording/RecordingOwner.hpp"
#include "KavrelCore/Support/UnicodeText.hpp"

#include <fmt/format.h>
#include <future>
#include <variant>

namespace kavrel {

namespace {

constexpr const char* genericStartFailure = "Opname kon niet worden gestart.";
constexpr const char* nativeStartFailure = "De opname kon niet native worden gestart.";

// A query that runs beside the start's first checks; the task is cancelled and joined when the
// start ends before its answer is needed.
template <typename T>
struct ConcurrentQuery {
    // The future becomes ready when the query returns, so `get()` waits only for what is left of
    // the work.
    std::future<T> answer;
    Task task;

    explicit ConcurrentQuery(std::function<T()> query) {
        // A promise can only be moved; holding it through a shared pointer keeps the lambda below
        // copyable.
        auto promise = std::make_shared<std::promise<T>>();
        answer = promise->get_future();
        task = Task([promise, query = std::move(query)] { promise->set_value(query()); });
    }
};

// Picks what the user sees when registration fails. A network error gives the offline blocker,
// even if it carries a message; a backend message is passed on unchanged when it has visible text.
// A message of only spaces, or a failure of another type, ends at the generic sentence.
StartBlocker blockerFor(const InitRecordingFailure& failure) {
    if (const auto* error = std::get_if<InitRecordingError>(&failure)) {
        if (error->kind == InitRecordingError::Kind::network) return StartBlocker::offline();
        // An empty answer gives an empty message; the user still needs a sentence.
        if (error->message && !UnicodeText::trimmed(*error->message).empty()) {
            return StartBlocker::backend(*error->message);
        }
    }
    return StartBlocker::backend(genericStartFailure);
}

}  // namespace

// Ends a start with a blocker. `fromStartRoad` is false for the local checks and true from the
// registration onwards, where it sets `errorFromStart_`. A start that is no longer the current one
// changes nothing here.
void RecordingCoordinator::refuseStart(std::uint64_t start, const StartBlocker& blocker, const RecordingEvent& event,
                                       bool fromStartRoad) {
    {
        Lock guard(lock_);
        if (start != startGeneration_) return;
        blockerStorage_ = blocker;
        if (fromStartRoad) errorFromStart_ = true;
    }
    // The lock is released before notifying and firing, so the generation may change in between;
    // the predicate therefore compares it once more before the event counts.
    notifyTick();
    fireIf(event, [this, start](RecordingPhase) { return start == startGeneration_; });
}

// Takes the record by value: the changes below reach the disk only through `writeRecord`, and the
// active version written earlier stays valid until then.
void RecordingCoordinator::keepOrDropCaptureEndedBySignOut(RecordingManifest record) {
    // Signed out while capture started: end it. Chunks cut in that moment stay under the
    // recovery of the user who recorded them, so the next sign-in finishes the recording;
    // without a chunk nothing is worth keeping.
    const auto stopped = recorder_->stop();
    if (!stopped) {
        // The capture's end is unknown: the active record stays, and recovery learns the last
        // chunk from the disk and the server.
        note(LogLevel::warn, "start ended by sign-out — capture stop failed, recording kept for recovery");
        return;
    }
    const std::int64_t last = *stopped;
    // Sequences count from 1, so a last sequence of 0 means no chunk was cut, and both the record
    // and the recording's chunk folder content go. With 3, the record becomes stopped with
    // `lastSequence` 3.
    if (last < 1) {
        recoveryStore_->clear();
        chunkStore_->removeAll(record.recordingId);
        note(LogLevel::warn, "start ended by sign-out — capture stopped before its first chunk, nothing kept");
        return;
    }
    record.stage = RecordingManifest::Stage::stopped;
    record.lastSequence = last;
    record.elapsedSeconds = static_cast<std::int64_t>(recordedSeconds(record.recordingId, last));
    writeRecord(record);
    note(LogLevel::warn, fmt::format("start ended by sign-out — capture stopped, {} chunk(s) kept for recovery", last));
}

void RecordingCoordinator::startRecording(const PreflightContext& context) {
    // A refused request returns before anything is reset, so the state of a flow already under way
    // stays intact.
    if (!fire(RecordingEvent::Kind::startRequested)) return;

    std::uint64_t start = 0;
    {
        Lock guard(lock_);
        // Raising the generation and clearing the previous recording's state happen under one
        // lock, so nobody holding it sees the new number beside old data. From here on, older
        // starts fail their comparison.
        start = ++startGeneration_;
        context_ = context;
        blockerStorage_.reset();
        warningsStorage_ = RecordingWarnings{};
        successStorage_.reset();
        missingChunksStorage_.clear();
        receivedSequences_.clear();
        localUploaded_.clear();
        ++localUploadedTakenBack_;
        unreadableFinalizeStates_ = 0;
        endMayBeMissing_ = false;
        silencedChunks_.clear();
        sendDespiteUnknownState_ = false;
        lastSequence_.reset();
        processingOpened_ = false;
        mappingOutcomeNames_.clear();
        speakerList_ = SpeakerListModel{};
        share_ = ShareComposer(context.user.email);
        selectedTemplateId_.reset();
        startedAt_.reset();
        totalPausedMs_ = 0;
        pauseStartedAt_.reset();
        stoppedActiveSeconds_.reset();
        errorFromStart_ = false;
        awaitingSignIn_ = false;
        speakersConfirmed_ = false;
        shareSent_ = false;
        finalizeUnconfirmed_ = false;
        namesAwaitSignIn_ = false;
        pauseInFlight_ = false;
        stopClaimed_ = false;
    }
    // Every later step checks that this start still owns the flow: a sign-out (and perhaps a new
    // sign-in and start) may have come while it waited.
    const auto sameStart = [this, start](RecordingPhase) { return start == startGeneration_; };
    mapping_->resetForNewRecording();
    finalizeService_->reset();
    // The session opens without an id, because the backend hands one out only at registration;
    // `setRecordingId` fills it in later.
    diagnostics_->startSession(std::nullopt);

    {
        // The hook is copied so that the query does not reach into the coordinator from its task.
        // Without a hook, no update is required.
        const auto hook = hooks_.isUpdateRequired;
        ConcurrentQuery<bool> updateRequired([hook] { return hook ? hook() : false; });
        ConcurrentQuery<PermissionState> microphonePermission(
            [recorder = recorder_] { return recorder->checkMicrophonePermission(); });
        ConcurrentQuery<std::vector<AudioDevice>> microphones([recorder = recorder_] { return recorder->listMicrophones(); });

        // The queries run side by side, but their answers are read in a fixed order. If an update
        // is required and the microphone is also denied, the user is told about the update.
        if (updateRequired.answer.get()) {
            return refuseStart(start, StartBlocker::updateRequired(), RecordingEvent::Kind::updateRequiredDetected, false);
        }
        // The permission request runs only when the check did not already return granted; its own
        // answer then decides.
        if (microphonePermission.answer.get() != PermissionState::granted &&
            recorder_->requestMicrophonePermission() != PermissionState::granted) {
            return refuseStart(start, StartBlocker::microphonePermission(),
                               RecordingEvent::Kind::preflightFailedMicPermission, false);
        }
        // With system audio off this permission does not matter. Otherwise it is only checked
        // here, not requested.
        if (context.systemAudioMode != SystemAudioMode::off &&
            recorder_->checkSystemAudioPermission() != PermissionState::granted) {
            return refuseStart(start, StartBlocker::systemAudioPermission(),
                               RecordingEvent::Kind::preflightFailedSystemAudioPermission, false);
        }
        if (microphones.answer.get().empty()) {
            return refuseStart(start, StartBlocker::audioDeviceMissing(),
                               RecordingEvent::Kind::preflightFailedDeviceMissing, false);
        }
        // An unknown amount of free space does not block the start. With the default threshold of
        // 734003200 bytes, exactly that amount passes and one byte less is refused.
        const auto freeBytes = chunkStore_->availableDiskBytes();
        if (freeBytes && *freeBytes < timings_.minDiskBytes) {
            return refuseStart(start, StartBlocker::insufficientDiskSpace(), RecordingEvent::Kind::preflightFailedLimit,
                               false);
        }
        // A recording whose chunks cannot be kept would be lost whole: it does not start.
        if (!chunkStore_->checkWritable()) {
            note(LogLevel::error, "chunk folder refused or not writable — start refused");
            return refuseStart(start, StartBlocker::storageUnavailable(), RecordingEvent::Kind::preflightFailedLimit,
                               false);
        }
    }

    // A sign-out during the checks leaves this ignored: nothing is sent.
    if (!fireIf(RecordingEvent::Kind::preflightPassed, sameStart)) return;

    InitRecordingRequest request;
    request.user_id = context.user.id;
    request.user_email = context.user.email;
    request.user_name = context.userName;
    request.meeting_name = context.meetingName;
    request.source = config_.platform();
    request.app_version = config_.appVersion();
    request.language = context.outputLanguage;
    request.organization_id = context.organizationId;
    request.audio_mode = std::string(toString(context.systemAudioMode));
    auto registered = api_->initRecording(request);
    // Reported as recoverable, so the flow may offer another try.
    if (!registered) return refuseStart(start, blockerFor(registered.error()), RecordingEvent::initFailed(true), true);

    const std::string recordingId = registered->recordingId;
    const auto recordingSecret = registered->recordingSecret;
    {
        // The comparison and the assignment share one lock, so a late answer cannot overwrite the
        // id and secret of a newer start.
        Lock guard(lock_);
        if (start != startGeneration_) return;
        recordingId_ = recordingId;
        recordingSecret_ = recordingSecret;
    }
    diagnostics_->setRecordingId(recordingId);
    // Signed out while the backend answered: capture must not start.
    if (!fireIf(RecordingEvent::Kind::initSucceeded, sameStart)) return;

    // The token is fetched after registration, and fetching it may take time; hence the check of
    // both generation and phase before the uploader gets it.
    const auto token = hooks_.currentAccessToken ? hooks_.currentAccessToken() : std::nullopt;
    {
        Lock guard(lock_);
        if (start != startGeneration_ || machine_.phase != RecordingPhase::startingNativeRecorder) return;
    }

    // The uploader is configured before capture begins, so a refusal here leaves no running
    // recorder to stop.
    const auto configured =
        uploader_->configure(recordingId, recordingSecret, config_.supabaseUrl(), config_.anonKey(), token);
    if (!configured) {
        if (configured.error().code == UploadWorkerError::Code::storageUnavailable) {
            note(LogLevel::error, "chunk folder of the recording refused — start refused");
            return refuseStart(start, StartBlocker::storageUnavailable(), RecordingEvent::Kind::nativeStartFailed,
                               true);
        }
        note(LogLevel::error, "uploader refused the recording id");
        return refuseStart(start, StartBlocker::backend(genericStartFailure), RecordingEvent::Kind::nativeStartFailed,
                           true);
    }

    StartRecordingInput input;
    input.recordingId = recordingId;
    input.recordingSecret = recordingSecret;
    input.supabaseUrl = config_.supabaseUrl();
    input.anonKey = config_.anonKey();
    input.accessToken = token;
    input.microphoneDeviceId = context.microphoneDeviceId;
    input.systemAudioMode = context.systemAudioMode;
    input.systemAudioTargetId = context.systemAudioTargetId;
    input.outputDeviceId = context.outputDeviceId;
    const auto started = recorder_->start(input);
    if (!started) {
        const std::string description = describe(started.error());
        note(LogLevel::error, "native start failed: " + description);
        // The diagnostics result is ignored on purpose: whether or not the report arrives, the
        // start is refused the same way.
        const auto diagnostics = diagnostics_->payload(std::nullopt, {}, 0, std::nullopt, std::nullopt,
                                                       "NATIVE_START_FAILED", description, std::nullopt);
        (void)api_->diagnosticSync(recordingId, context.user.id, diagnostics);
        return refuseStart(start, StartBlocker::backend(nativeStartFailure), RecordingEvent::Kind::nativeStartFailed,
                           true);
    }

    {
        Lock guard(lock_);
        // No return when the start is outdated: capture is already running, so the code must go on
        // to the record and the `fireIf` below, which leads to stopping it.
        if (start == startGeneration_) {
            startedAt_ = clock_->now();
            totalPausedMs_ = 0;
            pauseStartedAt_.reset();
        }
    }
    RecordingManifest record;
    record.version = 1;
    record.recordingId = recordingId;
    record.recordingSecret = recordingSecret;
    record.stage = RecordingManifest::Stage::active;
    record.startedAt = clock_->now();
    record.isPaused = false;
    record.totalPausedMs = 0;
    record.meetingName = context.meetingName;
    // The owner comes from the context this start was given, not from whoever is signed in now, so
    // the recording stays with the user who began it.
    record.userId = RecordingOwner::of(context.user);
    record.outputLanguage = context.outputLanguage;
    // Written before the success event, because the sign-out branch relies on an active record
    // being there when stopping the capture fails.
    writeRecord(record);

    if (!fireIf(RecordingEvent::Kind::nativeStartSucceeded, sameStart)) {
        keepOrDropCaptureEndedBySignOut(record);
        return;
    }
    // Reached only by a start that still owns the flow, so no watchdog is left behind for a
    // capture that was just stopped.
    startNoChunkWatchdog();
    note(LogLevel::info, fmt::format("recording started mic={} systemAudio={}", context.microphoneDeviceId,
                                     toString(context.systemAudioMode)));
}

}  // namespace kavrel
