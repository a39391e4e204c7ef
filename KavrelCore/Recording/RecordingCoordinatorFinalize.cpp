#include "KavrelCore/Recording/RecordingCoordinator.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <iterator>
#include <set>
#include <utility>

namespace kavrel {

namespace {

/// What a finalise wait still misses locally, kept from poll to poll: a poll looks again only at
/// the sequences still missing, so one that brings nothing new costs little however long the
/// recording. Built afresh when a known sequence stopped counting as uploaded (a chunk the
/// server lost, queued again), which the two take-back counters tell.
struct FinalizeWaitMissing {
    bool built = false;
    std::uint64_t localTakenBack = 0;
    std::uint64_t uploaderTakenBack = 0;
    std::vector<std::int64_t> sequences;  ///< ascending
    /// The uploader's count of uploads done, read right before the current look.
    std::uint64_t uploadMarkAtLook = 0;
};

}  // namespace

void RecordingCoordinator::updateSpeakers(const std::function<void(SpeakerListModel&)>& change) {
    {
        Lock guard(lock_);
        change(speakerList_);
    }
    notifyTick();
}

void RecordingCoordinator::updateShare(const std::function<void(ShareComposer&)>& change) {
    {
        Lock guard(lock_);
        change(share_);
    }
    notifyTick();
}

void RecordingCoordinator::confirmSpeakers() {
    mapping_->abort();
    if (!fire(RecordingEvent::Kind::speakersConfirmed)) return;
    {
        Lock guard(lock_);
        speakersConfirmed_ = true;
    }
    saveReviewedRecord();
}

void RecordingCoordinator::backToSpeakerReview() { fire(RecordingEvent::Kind::backToSpeakers); }

RecordingCoordinator::SubmitOutcome RecordingCoordinator::submitShare(bool isOnline) {
    ShareComposer::PendingInputResult result;
    {
        Lock guard(lock_);
        result = share_.commitPendingInputForSend();
    }
    switch (result.kind) {
        case ShareComposer::PendingInputResult::Kind::committed:
            notifyTick();
            return SubmitOutcome::committedPendingInput;
        case ShareComposer::PendingInputResult::Kind::invalid:
            notifyTick();
            return SubmitOutcome::invalidPendingInput;
        case ShareComposer::PendingInputResult::Kind::empty:
            break;
    }
    if (!isOnline) return SubmitOutcome::offline;
    if (!fire(RecordingEvent::Kind::shareSubmitted)) return SubmitOutcome::started;
    {
        Lock guard(lock_);
        shareSent_ = true;
    }
    saveReviewedRecord();
    runFinalizePipeline();
    return SubmitOutcome::started;
}

void RecordingCoordinator::retryFinalize() {
    std::optional<PreflightContext> restart;
    {
        Lock guard(lock_);
        if (machine_.phase == RecordingPhase::errorRecoverable && errorFromStart_) restart = context_;
    }
    if (restart) {
        // The recording never got going: trying again means starting it again.
        startRecording(*restart);
        return;
    }
    if (!fire(RecordingEvent::Kind::retryRequested)) return;
    {
        Lock guard(lock_);
        awaitingSignIn_ = false;
    }
    finalizeService_->reset();
    uploader_->retryFailed();
    runFinalizePipeline();
}

bool RecordingCoordinator::canSendFinalizeAnyway() const {
    Lock guard(lock_);
    return machine_.phase == RecordingPhase::errorRecoverable && !errorFromStart_ && !awaitingSignIn_ &&
           finalizeUnconfirmed_ && unreadableFinalizeStates_ >= unreadableStatesBeforeSendAnyway;
}

void RecordingCoordinator::sendFinalizeAnyway() {
    if (!canSendFinalizeAnyway()) return;
    {
        Lock guard(lock_);
        sendDespiteUnknownState_ = true;
    }
    retryFinalize();
    Lock guard(lock_);
    sendDespiteUnknownState_ = false;  // a pipeline that ended before the finalise leaves it unused
}

void RecordingCoordinator::dismissToIdle() {
    const bool dismissed = fire(RecordingEvent::Kind::dismissed).has_value();
    {
        Lock guard(lock_);
        blockerStorage_.reset();
        // Left on purpose: the recording is finished later through recovery, as after a relaunch.
        if (dismissed) awaitingSignIn_ = false;
    }
    notifyTick();
}

void RecordingCoordinator::reportUploadsIncomplete(std::vector<std::int64_t> missing) {
    const std::vector<std::int64_t> firstFive(missing.begin(), missing.begin() + std::min<std::ptrdiff_t>(5, std::ssize(missing)));
    {
        Lock guard(lock_);
        missingChunksStorage_ = std::move(missing);
        unreadableFinalizeStates_ = 0;  // this error is the chunks', not the unknown finalise's
    }
    note(LogLevel::warn, fmt::format("uploads incomplete; missing=[{}]", fmt::join(firstFive, ", ")));
    fire(RecordingEvent::Kind::uploadsIncomplete);
}

void RecordingCoordinator::waitForSignIn(const RecordingEvent& event) {
    {
        Lock guard(lock_);
        awaitingSignIn_ = true;
        missingChunksStorage_.clear();
    }
    note(LogLevel::warn, "finalise waits for a new sign-in: the session has ended");
    fire(event);
    notifyTick();
}

bool RecordingCoordinator::sessionIsOver() const {
    return hooks_.currentAccessToken && !hooks_.currentAccessToken();
}

std::int64_t RecordingCoordinator::lastSequenceMade(const std::string& recordingId) const {
    // Every chunk is written to disk before it is sent and stays there until the finalise
    // answer, so the disk knows the last chunk made. A server's list never does: a sequence it
    // names beyond that one is not of this recording, and waiting for it would never end.
    const auto stored = chunkStore_->storedSequences(recordingId);
    return stored.empty() ? 0 : stored.back();
}

void RecordingCoordinator::runFinalizePipeline() {
    std::optional<std::string> recordingId;
    std::optional<std::int64_t> lastSequence;
    std::optional<PreflightContext> context;
    {
        Lock guard(lock_);
        recordingId = recordingId_;
        lastSequence = lastSequence_;
        context = context_;
    }
    if (!recordingId || !context) return reportUploadsIncomplete({});

    if (!lastSequence) {
        // The stop never completed (a capture failure): end a capture that may still run, else
        // the chunks on disk tell where the recording ended.
        std::optional<std::int64_t> last;
        if (recorder_->runtimeState().recordingActive) {
            if (auto stopped = claimAndStopRecorder(); stopped && stopped->has_value()) last = stopped->value();
        }
        if (!last) last = lastSequenceMade(*recordingId);
        {
            Lock guard(lock_);
            lastSequence_ = last;
        }
        saveStoppedRecord(last);
        lastSequence = last;
    }

    // A sign-out aborts the service; a reset here lets every later wait run. A sign-out that
    // came before the reset shows in the phase.
    finalizeService_->reset();
    if (phase() != RecordingPhase::waitingForUploads) return;

    // Chunks on disk that the uploader has not sent in this run (after a relaunch, or failed
    // for good) go again; those it sent wait for the server's word. Queued and in-flight ones are
    // read first: one that ends between the two reads is then counted once, not sent twice.
    {
        const auto underway = uploader_->pendingSequencesSnapshot();
        const auto sent = uploader_->uploadedSequences();
        std::set<std::int64_t> known(sent.begin(), sent.end());
        known.insert(underway.begin(), underway.end());
        std::vector<std::int64_t> unsent;
        for (const auto sequence : chunkStore_->storedSequences(*recordingId)) {
            if (sequence <= *lastSequence && !known.contains(sequence)) unsent.push_back(sequence);
        }
        if (!unsent.empty()) uploader_->requeue(unsent);
    }
    {
        const auto recorderUploaded = recorder_->uploadedSequences();
        Lock guard(lock_);
        localUploaded_.insert(recorderUploaded.begin(), recorderUploaded.end());
    }

    const Weak weak = weak_from_this();
    const auto uploader = uploader_;
    const std::int64_t last = *lastSequence;
    const std::string id = *recordingId;
    // The callbacks run one after another on this thread, so the kept missing set needs no lock.
    const auto missing = std::make_shared<FinalizeWaitMissing>();
    const auto localProgress = [weak, uploader, last, missing, id] {
        // The counters are read before the sets: a take-back after the read shows at the next poll.
        const std::uint64_t uploaderTakenBack = uploader->uploadsTakenBack();
        auto self = weak.lock();
        std::optional<std::uint64_t> localTakenBack;
        if (self) {
            Lock guard(self->lock_);
            localTakenBack = self->localUploadedTakenBack_;
        }
        const bool rebuild = !missing->built || uploaderTakenBack != missing->uploaderTakenBack ||
                             (localTakenBack && *localTakenBack != missing->localTakenBack);
        if (rebuild) {
            std::set<std::int64_t> known;
            if (self) {
                Lock guard(self->lock_);
                known = self->localUploaded_;
            }
            const auto uploaded = uploader->uploadedSequences();
            known.insert(uploaded.begin(), uploaded.end());
            missing->sequences.clear();
            for (std::int64_t sequence = 1; sequence <= last; ++sequence) {
                if (!known.contains(sequence)) missing->sequences.push_back(sequence);
            }
            missing->built = true;
            missing->uploaderTakenBack = uploaderTakenBack;
            if (localTakenBack) missing->localTakenBack = *localTakenBack;
        } else {
            // Nothing known was taken back: only sequences still missing can have arrived.
            if (self) {
                Lock guard(self->lock_);
                std::erase_if(missing->sequences,
                              [&](std::int64_t sequence) { return self->localUploaded_.contains(sequence); });
            }
            missing->sequences = uploader->notUploadedAmong(missing->sequences);
        }
        FinalizeService::LocalUploadSnapshot snapshot;
        snapshot.missing = missing->sequences;
        // A missing chunk with no file left and no upload under way can never arrive.
        if (self && !missing->sequences.empty()) {
            const auto underway = uploader->pendingSequencesSnapshot();
            std::vector<std::int64_t> idle;
            std::set_difference(missing->sequences.begin(), missing->sequences.end(), underway.begin(), underway.end(),
                                std::back_inserter(idle));
            const auto present = self->withChunkFile(id, idle);
            std::set_difference(idle.begin(), idle.end(), present.begin(), present.end(),
                                std::back_inserter(snapshot.unsendable));
        }
        snapshot.pendingCount = static_cast<std::int64_t>(uploader->pendingCount());
        // Every known sequence lies in 1 to the last: the recording made no other.
        snapshot.uploadedCount = last - static_cast<std::int64_t>(missing->sequences.size());
        return snapshot;
    };
    const auto onServerAck = [weak, uploader](const std::vector<std::int64_t>& acked) {
        uploader->acceptServerAcks(acked);
        if (auto self = weak.lock()) {
            Lock guard(self->lock_);
            self->localUploaded_.insert(acked.begin(), acked.end());
        }
    };
    const auto kick = [weak, uploader, id, missing](const std::vector<std::int64_t>& sequences) {
        auto self = weak.lock();
        if (self) {
            Lock guard(self->lock_);
            for (auto sequence : sequences) {
                if (self->localUploaded_.erase(sequence) > 0) ++self->localUploadedTakenBack_;
            }
        }
        // Only a chunk still on disk can be uploaded again, and only one whose upload has not
        // got through since the look that found it missing.
        const auto present = self ? self->withChunkFile(id, sequences) : sequences;
        if (!present.empty()) uploader->requeueIdleSince(present, missing->uploadMarkAtLook);
    };
    const auto beforeLook = [uploader, missing] { missing->uploadMarkAtLook = uploader->uploadMark(); };

    const auto result = finalizeService_->waitForServerChunks(id, last, localProgress, onServerAck, kick, beforeLook);
    switch (result.kind) {
        case FinalizeService::WaitResult::Kind::allChunksOnServer:
            if (fire(RecordingEvent::Kind::allChunksOnServer)) finalizeVerifiedRecording(id, last, *context);
            return;
        case FinalizeService::WaitResult::Kind::aborted:
            // After a sign-out the flow has ended; otherwise it must not stay waiting.
            if (phase() == RecordingPhase::waitingForUploads) reportUploadsIncomplete({});
            return;
        case FinalizeService::WaitResult::Kind::missing:
            // Chunks that exist nowhere any more can never arrive: a retry could not mend that,
            // so the recording is finished with the chunks before them.
            if (cutAtLostChunks(id, result.missingSequences)) return runFinalizePipeline();
            return reportUploadsIncomplete(result.missingSequences);
        case FinalizeService::WaitResult::Kind::signInRequired:
            return waitForSignIn(RecordingEvent::Kind::uploadsIncomplete);
    }
}

bool RecordingCoordinator::cutAtLostChunks(const std::string& recordingId, const std::vector<std::int64_t>& missing) {
    if (missing.empty()) return false;
    const auto underway = uploader_->pendingSequencesSnapshot();
    const std::set<std::int64_t> busy(underway.begin(), underway.end());
    std::vector<std::int64_t> idle;
    for (const auto sequence : missing) {
        if (!busy.contains(sequence)) idle.push_back(sequence);
    }
    const auto present = withChunkFile(recordingId, idle);
    const std::set<std::int64_t> kept(present.begin(), present.end());
    std::optional<std::int64_t> firstLost;
    for (const auto sequence : idle) {
        if (!kept.contains(sequence) && (!firstLost || sequence < *firstLost)) firstLost = sequence;
    }
    // Without chunk 1 nothing can be finished; the error stays, and the record with it.
    if (!firstLost || *firstLost <= 1) return false;
    const std::int64_t last = *firstLost - 1;
    {
        Lock guard(lock_);
        if (recordingId_ != recordingId || machine_.phase != RecordingPhase::waitingForUploads) return false;
        lastSequence_ = last;
        endMayBeMissing_ = true;
    }
    note(LogLevel::warn, fmt::format("chunk {} is on neither the server nor the disk — the recording is finished "
                                     "with chunks 1 to {}, the rest is lost",
                                     *firstLost, last));
    saveStoppedRecord(last);
    return true;
}

void RecordingCoordinator::finalizeVerifiedRecording(const std::string& recordingId, std::int64_t lastSequence,
                                                     const PreflightContext& context) {
    // Names looked up again after a new sign-in belong in the request.
    awaitNamesMissedForSignIn();
    ShareComposer share;
    SpeakerListModel speakers;
    std::optional<std::string> templateId;
    {
        Lock guard(lock_);
        share = share_;
        speakers = speakerList_;
        templateId = selectedTemplateId_;
    }
    const auto meetingName = !share.meetingName.empty() ? std::optional(share.meetingName) : context.meetingName;

    std::vector<std::int64_t> failed;
    for (const auto& chunk : uploader_->failedChunks()) failed.push_back(chunk.sequence);
    const auto uploaded = static_cast<std::int64_t>(uploader_->uploadedSequences().size());
    auto diagnostics = diagnostics_->payload(lastSequence, std::move(failed), uploaded, std::nullopt, std::nullopt,
                                             std::nullopt, std::nullopt, std::nullopt);

    const auto payload = FinalizeService::buildPayload({recordingId, context.user, context.userName, meetingName, share,
                                                        speakers, context.outputLanguage, config_.uploadMode(),
                                                        templateId, std::move(diagnostics)});
    bool unconfirmed = false;
    bool sendAnyway = false;
    {
        Lock guard(lock_);
        unconfirmed = finalizeUnconfirmed_;
        sendAnyway = std::exchange(sendDespiteUnknownState_, false);
    }
    if (unconfirmed && sendAnyway) {
        note(LogLevel::warn, "finalise sent again at the user's word although the state of the unanswered one "
                             "could not be read — its report may come twice");
    } else if (unconfirmed) {
        // The last finalise got no answer, or a server error, so the backend may have carried it
        // out: a second one would have the recording processed (and its report mailed) twice.
        const auto finalized = finalizeService_->backendHasFinalized(recordingId);
        bool counted = false;
        {
            Lock guard(lock_);
            // Only a state that stays unreadable while the session holds counts towards sending
            // anyway; a session that ended is mended by a sign-in instead.
            if (finalized) {
                counted = std::exchange(unreadableFinalizeStates_, 0) != 0;
            } else if (finalized.error().kind != FinalizeService::FinalizeError::Kind::signInRequired) {
                ++unreadableFinalizeStates_;
                counted = true;
            }
        }
        // The count survives a relaunch: the user's way out must not start again from nothing.
        if (counted) saveReviewedRecord();
        if (!finalized) {
            note(LogLevel::warn, "state of the unanswered finalise unknown: " + toString(finalized.error()));
            return finalizeFailed(finalized.error());
        }
        if (*finalized) {
            note(LogLevel::info, "the unanswered finalise reached the backend — not sent again");
            return finishFinalized(recordingId, payload, templateId);
        }
    } else {
        // Marked before it goes out: a lost answer, a server error, or an end of the app
        // meanwhile leaves the mark.
        markFinalizeUnconfirmed(true);
    }
    const auto sent = finalizeService_->finalize(payload);
    if (sent) return finishFinalized(recordingId, payload, templateId);
    if (!sent.error().leavesOutcomeUnknown()) markFinalizeUnconfirmed(false);
    finalizeFailed(sent.error());
}

void RecordingCoordinator::markFinalizeUnconfirmed(bool unconfirmed) {
    {
        Lock guard(lock_);
        if (finalizeUnconfirmed_ == unconfirmed) return;
        finalizeUnconfirmed_ = unconfirmed;
    }
    saveReviewedRecord();
}

void RecordingCoordinator::finalizeFailed(const FinalizeService::FinalizeError& error) {
    // Nothing but a new sign-in lets this go on: no token to send, or one the backend refused
    // and can no longer be renewed.
    if (error.kind == FinalizeService::FinalizeError::Kind::signInRequired || sessionIsOver()) {
        return waitForSignIn(RecordingEvent::finalizeFailed(true));
    }
    note(LogLevel::error, "finalize failed: " + toString(error));
    fire(RecordingEvent::finalizeFailed(true));
}

void RecordingCoordinator::finishFinalized(const std::string& recordingId, const FinalizePayload& payload,
                                           const std::optional<std::string>& templateId) {
    {
        Lock guard(lock_);
        finalizeUnconfirmed_ = false;
        successStorage_ = SuccessSummary{payload.meeting_name.value_or(""),
                                         stoppedActiveSeconds_.value_or(elapsedActiveSecondsLocked()),
                                         static_cast<std::int64_t>(payload.recipients.size()), endMayBeMissing_};
    }
    recoveryStore_->clear();
    chunkStore_->removeAll(recordingId);
    fire(RecordingEvent::Kind::finalizeSucceeded);
    notifyTick();

    Task hook;
    if (hooks_.onFinalizeSuccess) {
        hook = Task([callback = hooks_.onFinalizeSuccess, templateId,
                     names = payload.participants.value_or(std::vector<std::string>{}),
                     recipients = payload.recipients] { callback(templateId, names, recipients); });
    }
    Task previous;
    {
        Lock guard(lock_);
        previous = std::move(successHookTask_);
        successHookTask_ = std::move(hook);
    }
    // `previous` (an earlier recording's hook, long done) is joined here, outside the lock.
}

}  // namespace kavrel
