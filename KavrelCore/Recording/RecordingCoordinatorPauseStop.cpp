/*
 * Pauses, resumes and stops a running recording, and keeps its recovery record on disk in step.
 * State is read and changed under `lock_`, which is released before the recorder, the recovery
 * store or the state machine is called; disk writes take `recordWriteLock_` instead. A pause
 * starts a heartbeat loop and a time limit, and reaching that limit stops the recording by itself.
 * Stops from the user and from the limit meet in `performStop`, which halts capture, stores the
 * last chunk number and the stopped record, and then starts processing.
 */
#include "KavrelCore/Recording/RecordingCoordinator.hpp"

#include "KavrelCore/Recording/RecorderErrorText.hpp"
#include "KavrelCore/Recording/RecordingOwner.hpp"

#include <fmt/format.h>

namespace kavrel {

namespace {

// Asks the transition table without firing anything, so `pauseRecording` can refuse before it
// writes a record or touches the recorder.
bool acceptsPause(RecordingPhase phase) {
    return RecordingStateMachine::nextPhase(phase, RecordingEvent::Kind::userPaused).has_value();
}

}  // namespace

// Builds the whole record from current state, with `pausedAt` alone deciding whether it reads as
// paused. `saveStoppedRecord` starts from it too and then overrides the stage. As each such save
// replaces the record, a field left out here would be lost from disk at the next one.
RecordingManifest RecordingCoordinator::pauseRecord(const std::optional<Date>& pausedAt) const {
    // The caller holds the lock.
    RecordingManifest record;
    record.version = 1;
    record.recordingId = recordingId_.value_or("");
    record.recordingSecret = recordingSecret_;
    record.stage = RecordingManifest::Stage::active;
    record.startedAt = startedAt_.value_or(clock_->now());
    record.isPaused = pausedAt.has_value();
    record.pausedAt = pausedAt;
    record.totalPausedMs = totalPausedMs_;
    if (context_) {
        record.meetingName = context_->meetingName;
        record.userId = RecordingOwner::of(context_->user);
        record.outputLanguage = context_->outputLanguage;
    }
    record.selectedTemplateId = selectedTemplateId_;
    record.review = reviewLocked();
    record.finalizeUnconfirmed = finalizeUnconfirmed_;
    record.namesAwaitSignIn = namesAwaitSignIn_;
    record.endMayBeMissing = endMayBeMissing_;
    record.silencedSequences.assign(silencedChunks_.begin(), silencedChunks_.end());
    record.unreadableFinalizeStates = static_cast<std::int64_t>(unreadableFinalizeStates_);
    return record;
}

// Call it with `lock_` released, so a slow disk does not hold up readers of the state. The time is
// stamped inside the write lock, so `savedAt` follows the order of the writes.
void RecordingCoordinator::writeRecord(RecordingManifest record) {
    std::lock_guard guard(recordWriteLock_);
    record.savedAt = clock_->now();
    recoveryStore_->save(record);
}

// Refreshes only `savedAt`. Load and save share one hold of the write lock, otherwise a record
// written in between would be overwritten with the older one. A record of another recording, or
// one already stopped, is left alone.
void RecordingCoordinator::markRecordAlive() {
    std::optional<std::string> id;
    {
        Lock guard(lock_);
        id = recordingId_;
    }
    if (!id) return;
    std::lock_guard guard(recordWriteLock_);
    auto record = recoveryStore_->load();
    if (!record || record->recordingId != *id || record->stage != RecordingManifest::Stage::active) return;
    record->savedAt = clock_->now();
    recoveryStore_->save(*record);
}

void RecordingCoordinator::pauseRecording() {
    RecordingManifest record;
    {
        Lock guard(lock_);
        if (!recordingId_) return;
        // A second pause, or one in a phase that takes none, changes nothing.
        if (pauseInFlight_ || !acceptsPause(machine_.phase)) return;
        // Set under the same lock as the check above, so of two simultaneous calls only one
        // reaches the recorder. It must be cleared on both ways out, or no later pause would be
        // taken.
        pauseInFlight_ = true;
        record = pauseRecord(clock_->now());
    }
    // Written before the recorder pauses: if the app ends during the call, the disk already says
    // paused. A failed pause takes this back below.
    writeRecord(record);

    const auto paused = recorder_->pause();
    if (!paused) {
        record.isPaused = false;
        record.pausedAt.reset();
        writeRecord(record);
        {
            Lock guard(lock_);
            pauseInFlight_ = false;
        }
        note(LogLevel::error, "native pause failed: " + describe(paused.error()));
        notifyTick();
        return;
    }
    {
        Lock guard(lock_);
        // Set before the event and the first heartbeat, which counts the open pause from here.
        pauseStartedAt_ = clock_->now();
        pauseInFlight_ = false;
    }
    cancelNoChunkWatchdog();
    const bool accepted = fire(RecordingEvent::Kind::userPaused).has_value();
    note(LogLevel::info, "user paused");
    // A sign-out in the meantime ended the recording: no pause timers for it.
    if (accepted) {
        sendPauseHeartbeat();
        startHeartbeatLoop();
        startMaxPauseTimer();
    }
    notifyTick();
}

void RecordingCoordinator::sendPauseHeartbeat() {
    std::string recordingId;
    std::string userId;
    double pausedMs = 0;
    {
        Lock guard(lock_);
        if (!recordingId_ || !context_) return;
        recordingId = *recordingId_;
        userId = context_->user.id;
        pausedMs = totalPausedMs_;
        // The open pause is added to a local copy only, so repeated heartbeats do not count it
        // twice. With 60000 ms from earlier pauses and 30 s in this one, 90000 is sent and
        // `totalPausedMs_` stays 60000.
        if (pauseStartedAt_) pausedMs += secondsBetween(*pauseStartedAt_, clock_->now()) * 1000;
    }
    std::vector<std::int64_t> failed;
    for (const auto& chunk : uploader_->failedChunks()) failed.push_back(chunk.sequence);
    const auto uploaded = static_cast<std::int64_t>(uploader_->uploadedSequences().size());
    const auto diagnostics = diagnostics_->payload(std::nullopt, std::move(failed), uploaded, true, pausedMs,
                                                   std::nullopt, std::nullopt, std::nullopt);
    (void)api_->diagnosticSync(recordingId, userId, diagnostics);
}

// The first beat comes after one interval, as `pauseRecording` sends one itself. The task holds
// only a weak pointer while it sleeps, so a waiting loop does not keep the coordinator alive.
void RecordingCoordinator::startHeartbeatLoop() {
    replaceTask(&RecordingCoordinator::heartbeatTask_,
                Task([weak = weak_from_this(), clock = clock_, interval = timings_.heartbeatInterval] {
                    while (true) {
                        if (weak.expired() || Task::isCurrentCancelled()) return;
                        if (!clock->sleep(interval)) return;
                        if (Task::isCurrentCancelled()) return;
                        auto self = weak.lock();
                        if (!self) return;
                        const auto current = self->phase();
                        // A failed resume leaves the recording paused, so the beats go on in that
                        // phase too.
                        if (current != RecordingPhase::pausedUser && current != RecordingPhase::resumeFailed) return;
                        self->sendPauseHeartbeat();
                    }
                }));
}

void RecordingCoordinator::startMaxPauseTimer() {
    replaceTask(&RecordingCoordinator::maxPauseTask_,
                Task([weak = weak_from_this(), clock = clock_, limit = timings_.maxPause] {
                    if (weak.expired()) return;
                    if (!clock->sleep(limit)) return;
                    if (Task::isCurrentCancelled()) return;
                    auto self = weak.lock();
                    // The pause may have ended during the sleep; the limit then no longer applies.
                    if (!self || self->phase() != RecordingPhase::pausedUser) return;
                    self->note(LogLevel::warn, "max pause exceeded — auto safe stop");
                    self->stopFromPause();
                }));
}

void RecordingCoordinator::stopFromPause() {
    bool atThePauseLimit = false;
    {
        Lock guard(lock_);
        atThePauseLimit = maxPauseTask_.isCurrent();
    }
    cancelTask(&RecordingCoordinator::heartbeatTask_);
    // At the pause limit this stop runs on the limit's own task. Its handle stays, uncancelled:
    // letting it go would cut the stop loose, and a sign-out or the owner's shutdown could then
    // neither end it nor wait for it.
    if (!atThePauseLimit) cancelTask(&RecordingCoordinator::maxPauseTask_);
    {
        Lock guard(lock_);
        // The pause is closed before `performStop`, so the stopped record carries the full paused
        // time. The reset keeps the same pause from being added again.
        if (pauseStartedAt_) {
            totalPausedMs_ += secondsBetween(*pauseStartedAt_, clock_->now()) * 1000;
            pauseStartedAt_.reset();
        }
    }
    if (!fire(RecordingEvent::Kind::stopWhilePaused)) return;
    performStop();
}

// The paused time is settled only once the recorder has resumed. After a failure `pauseStartedAt_`
// stays, so the pause keeps counting from its true start, and the heartbeat loop cancelled here is
// started again.
void RecordingCoordinator::resumeRecording() {
    if (!fire(RecordingEvent::Kind::userResumedRequested)) return;
    cancelTask(&RecordingCoordinator::heartbeatTask_);
    cancelTask(&RecordingCoordinator::maxPauseTask_);

    const auto resumed = recorder_->resume();
    if (resumed) {
        double total = 0;
        {
            Lock guard(lock_);
            if (pauseStartedAt_) totalPausedMs_ += secondsBetween(*pauseStartedAt_, clock_->now()) * 1000;
            pauseStartedAt_.reset();
            total = totalPausedMs_;
        }
        if (auto record = recoveryStore_->load()) {
            record->isPaused = false;
            record->pausedAt.reset();
            record->totalPausedMs = total;
            writeRecord(*record);
        }
        fire(RecordingEvent::Kind::resumeSucceeded);
        startNoChunkWatchdog();
        note(LogLevel::info, "resumed");
        notifyTick();
        return;
    }
    note(LogLevel::error, "resume failed: " + describe(resumed.error()));
    fire(RecordingEvent::Kind::resumeFailedTerminal);
    startHeartbeatLoop();
    if (auto record = recoveryStore_->load()) {
        record->isPaused = true;
        writeRecord(*record);
    }
    notifyTick();
}

// Capture goes on while the user is asked; only `stopConfirmed` ends it. A long recording starts
// its mapping poll already now.
void RecordingCoordinator::stopTapped() {
    if (!fire(RecordingEvent::Kind::stopTapped)) return;
    if (static_cast<double>(elapsedActiveSeconds()) >= timings_.longRecordingThreshold) startLongMappingPoll();
}

void RecordingCoordinator::stopCancelled() {
    mapping_->abort();
    fire(RecordingEvent::Kind::stopCancelled);
}

void RecordingCoordinator::stopConfirmed() {
    if (!fire(RecordingEvent::Kind::stopConfirmed)) return;
    performStop();
}

// Lets one caller at a time stop the recorder. An empty result means another caller holds the
// claim, an inner error means the recorder failed, and a value is the last chunk number. The claim
// stays set after a success.
std::optional<std::expected<std::int64_t, RecorderError>> RecordingCoordinator::claimAndStopRecorder() {
    {
        Lock guard(lock_);
        if (stopClaimed_) return std::nullopt;
        stopClaimed_ = true;
    }
    return recorder_->stop();
}

// Runs after the stop and again at later review steps, rebuilding the record each time while the
// elapsed time stays that of the first call.
void RecordingCoordinator::saveStoppedRecord(std::optional<std::int64_t> lastSequence) {
    RecordingManifest record;
    {
        Lock guard(lock_);
        // The active time is taken once, when capture ends; review and upload do not count.
        if (!stoppedActiveSeconds_) stoppedActiveSeconds_ = elapsedActiveSecondsLocked();
        if (!recordingId_) return;
        record = pauseRecord(std::nullopt);
        record.stage = RecordingManifest::Stage::stopped;
        record.lastSequence = lastSequence;
        record.elapsedSeconds = stoppedActiveSeconds_;
    }
    writeRecord(record);
}

std::optional<ReviewDecisions> RecordingCoordinator::reviewLocked() const {
    if (!speakersConfirmed_) return std::nullopt;
    // Until the share is sent a null pointer goes in, so the record holds the confirmed speakers
    // without a share still being edited.
    return ReviewDecisions::of(speakerList_, shareSent_ ? &share_ : nullptr);
}

void RecordingCoordinator::saveReviewedRecord() {
    std::optional<std::int64_t> lastSequence;
    {
        Lock guard(lock_);
        lastSequence = lastSequence_;
    }
    saveStoppedRecord(lastSequence);
}

void RecordingCoordinator::performStop() {
    mapping_->resetForNewStopFlow();
    cancelNoChunkWatchdog();
    // A sign-out that is stopping capture right now writes the record itself.
    auto stopped = claimAndStopRecorder();
    if (!stopped) return;
    if (!stopped->has_value()) {
        {
            Lock guard(lock_);
            // Gives the claim back, so a later finalise can try to stop a recorder that still
            // runs.
            stopClaimed_ = false;
        }
        note(LogLevel::error, "native stop failed: " + describe(stopped->error()));
        fireIf(RecordingEvent::Kind::fatalError, isInActiveSession);
        return;
    }
    const std::int64_t last = stopped->value();
    {
        Lock guard(lock_);
        // Stored before the event, since the finalise takes its range from it: with 12, it waits
        // for chunks 1 to 12.
        lastSequence_ = last;
    }
    note(LogLevel::info, fmt::format("stopped lastSequence={}", last));
    saveStoppedRecord(last);
    fire(RecordingEvent::nativeStopped(last));
    // After a sign-out nobody is left to review the recording; the next sign-in recovers it.
    if (phase() == RecordingPhase::signedOut) return;
    startBackgroundReconciliation();
    runProcessingSequence();
}

}  // namespace kavrel
