#include "KavrelCore/Recording/RecordingCoordinator.hpp"

#include "KavrelCore/Recording/ChunkAudio.hpp"
#include "KavrelCore/Support/Saturating.hpp"

#include <algorithm>
#include <cmath>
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
            // Chunks that exist nowhere any more can never arrive, and a retry could not mend
            // that: silence of their length takes their place, and the wait starts again.
            if (standInForLostChunks(id, result.missingSequences)) return runFinalizePipeline();
            return reportUploadsIncomplete(result.missingSequences);
        case FinalizeService::WaitResult::Kind::signInRequired:
            return waitForSignIn(RecordingEvent::Kind::uploadsIncomplete);
    }
}

bool RecordingCoordinator::standInForLostChunks(const std::string& recordingId,
                                                const std::vector<std::int64_t>& missing) {
    if (missing.empty()) return false;
    std::int64_t last = 0;
    std::set<std::int64_t> silencedBefore;
    {
        Lock guard(lock_);
        if (recordingId_ != recordingId || machine_.phase != RecordingPhase::waitingForUploads || !lastSequence_) {
            return false;
        }
        last = *lastSequence_;
        silencedBefore = silencedChunks_;
    }
    const auto underway = uploader_->pendingSequencesSnapshot();
    const std::set<std::int64_t> busy(underway.begin(), underway.end());
    // The wait found these without a file; a chunk is lost only when this second look agrees. A
    // look that fails says nothing, so it is tried again; one that keeps failing leaves the chunk
    // undecided, and the recording waits for a retry rather than lose it.
    std::set<std::int64_t> lost;
    for (const auto sequence : missing) {
        if (sequence < 1 || sequence > last || busy.contains(sequence)) continue;
        auto presence = ChunkStore::Presence::unknown;
        for (int look = 0; look < 3 && presence == ChunkStore::Presence::unknown; ++look) {
            presence = chunkStore_->exists(recordingId, sequence);
        }
        if (presence == ChunkStore::Presence::absent) lost.insert(sequence);
    }
    if (lost.empty()) return false;
    // Silence that went missing again is not made once more: something takes the files away.
    for (const auto sequence : lost) {
        if (silencedBefore.contains(sequence)) {
            note(LogLevel::warn, fmt::format("the silence standing in for chunk {} is gone as well", sequence));
            return false;
        }
    }

    // Lost chunks at the end whose length nobody knows were never shown to exist (a list named
    // them, say): the recording ends before them. One this run could not store is known, and
    // is kept as silence like any other.
    const auto unstored = uploader_->unstoredChunkFrames();
    std::int64_t kept = last;
    while (kept >= 1 && lost.contains(kept) && !unstored.contains(kept)) --kept;
    if (kept < 1) return false;  // nothing of the recording is left to finish
    std::vector<std::int64_t> filled;
    for (const auto sequence : lost) {
        if (sequence <= kept) filled.push_back(sequence);
    }

    const std::int64_t usual = usualChunkFrames(recordingId, kept).value_or(ChunkAudio::usualChunkFrames);
    for (const auto sequence : filled) {
        const auto known = unstored.find(sequence);
        const std::int64_t frames = known != unstored.end() && known->second > 0 ? known->second : usual;
        if (!chunkStore_->store(recordingId, sequence, silenceOf(frames))) {
            note(LogLevel::warn, fmt::format("chunk {} is lost and its silence could not be stored", sequence));
            return false;
        }
    }
    {
        Lock guard(lock_);
        if (recordingId_ != recordingId || machine_.phase != RecordingPhase::waitingForUploads) return false;
        silencedChunks_.insert(filled.begin(), filled.end());
        if (kept < last) {
            lastSequence_ = kept;
            endMayBeMissing_ = true;
        }
    }
    if (!filled.empty()) {
        note(LogLevel::warn, fmt::format("chunks on neither the server nor the disk: [{}] — silence of the same "
                                         "length goes in their place",
                                         fmt::join(filled, ", ")));
    }
    if (kept < last) {
        note(LogLevel::warn, fmt::format("chunks {} to {} of unknown length are on neither the server nor the disk "
                                         "— the recording ends with chunk {}",
                                         kept + 1, last, kept));
    }
    saveStoppedRecord(kept);
    return true;
}

std::vector<std::uint8_t> RecordingCoordinator::silenceOf(std::int64_t frames) const {
    if (hooks_.encodeSilence) {
        if (auto encoded = hooks_.encodeSilence(frames); encoded && ChunkAudio::measure(*encoded).frames == frames) {
            return std::move(*encoded);
        }
    }
    return ChunkAudio::silence(frames);
}

std::optional<std::int64_t> RecordingCoordinator::usualChunkFrames(const std::string& recordingId,
                                                                   std::int64_t lastSequence) const {
    std::set<std::int64_t> silenced;
    {
        Lock guard(lock_);
        silenced = silencedChunks_;
    }
    // A chunk is cut at the same size every time; only a pause or the stop cuts one short, so
    // the middle of the lengths is the usual one. A few dozen chunks tell it well enough.
    constexpr std::size_t enough = 25;
    std::vector<std::int64_t> lengths;
    std::vector<std::uint8_t> bytes;
    for (const auto sequence : chunkStore_->storedSequences(recordingId)) {
        if (lengths.size() >= enough) break;
        if (sequence >= lastSequence || silenced.contains(sequence)) continue;
        if (!chunkStore_->read(recordingId, sequence, bytes)) continue;
        if (const auto frames = ChunkAudio::measure(bytes).frames; frames > 0) lengths.push_back(frames);
    }
    if (lengths.empty()) return std::nullopt;
    const auto middle = lengths.begin() + static_cast<std::ptrdiff_t>(lengths.size() / 2);
    std::nth_element(lengths.begin(), middle, lengths.end());
    return *middle;
}

std::vector<std::int64_t> RecordingCoordinator::chunkFrames(const std::string& recordingId,
                                                            std::int64_t lastSequence) const {
    if (lastSequence < 1) return {};
    std::set<std::int64_t> silenced;
    {
        Lock guard(lock_);
        silenced = silencedChunks_;
    }
    std::vector<std::int64_t> frames(static_cast<std::size_t>(lastSequence), 0);
    bool anyAudioRead = false;
    std::vector<std::uint8_t> bytes;
    for (const auto sequence : chunkStore_->storedSequences(recordingId)) {
        if (sequence > lastSequence || !chunkStore_->read(recordingId, sequence, bytes)) continue;
        const auto measured = ChunkAudio::measure(bytes).frames;
        frames[static_cast<std::size_t>(sequence - 1)] = measured;
        if (measured > 0 && !silenced.contains(sequence)) anyAudioRead = true;
    }
    if (!anyAudioRead) return {};
    const std::int64_t usual = usualChunkFrames(recordingId, lastSequence).value_or(ChunkAudio::usualChunkFrames);
    for (auto& length : frames) {
        if (length == 0) length = usual;
    }
    return frames;
}

void RecordingCoordinator::describeDelivered(const std::string& recordingId, std::int64_t lastSequence,
                                             SuccessSummary& summary) const {
    std::set<std::int64_t> silenced;
    {
        Lock guard(lock_);
        silenced = silencedChunks_;
    }
    // A recording delivered whole is as long as it ran; its audio is read only when some of it
    // was lost, so the length shown is what the report is made of.
    if (silenced.empty() && !summary.endMayBeMissing) return;
    const auto frames = chunkFrames(recordingId, lastSequence);
    if (frames.empty()) {
        // No chunk's audio can be read (a recorder that does not write our stream): the length
        // stays the run's, and each chunk counts as an even share of it.
        const double share = summary.durationSeconds > 0 && lastSequence > 0
                                 ? static_cast<double>(summary.durationSeconds) / static_cast<double>(lastSequence)
                                 : ChunkAudio::secondsOf(ChunkAudio::usualChunkFrames);
        for (std::int64_t sequence = 1; sequence <= lastSequence; ++sequence) {
            if (!silenced.contains(sequence)) continue;
            if (!summary.lostStretches.empty() && silenced.contains(sequence - 1)) {
                summary.lostStretches.back().seconds += share;
            } else {
                summary.lostStretches.push_back({static_cast<double>(sequence - 1) * share, share});
            }
        }
        return;
    }
    std::int64_t total = 0;
    for (std::int64_t sequence = 1; sequence <= lastSequence; ++sequence) {
        const std::int64_t length = frames[static_cast<std::size_t>(sequence - 1)];
        if (silenced.contains(sequence)) {
            if (!summary.lostStretches.empty() && silenced.contains(sequence - 1)) {
                summary.lostStretches.back().seconds += ChunkAudio::secondsOf(length);
            } else {
                summary.lostStretches.push_back({ChunkAudio::secondsOf(total), ChunkAudio::secondsOf(length)});
            }
        }
        total += length;
    }
    summary.durationSeconds = saturatingInt64(std::round(ChunkAudio::secondsOf(total)));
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
    std::int64_t last = 0;
    SuccessSummary summary;
    {
        Lock guard(lock_);
        last = lastSequence_.value_or(0);
        summary = SuccessSummary{payload.meeting_name.value_or(""),
                                 stoppedActiveSeconds_.value_or(elapsedActiveSecondsLocked()),
                                 static_cast<std::int64_t>(payload.recipients.size()), endMayBeMissing_};
    }
    // Read from the chunks before they go.
    describeDelivered(recordingId, last, summary);
    {
        Lock guard(lock_);
        finalizeUnconfirmed_ = false;
        successStorage_ = summary;
    }
    recoveryStore_->clear();
    // Only the chunks of the finalised recording go, all of them verified on the server; a file
    // beyond its end is no part of it and stays.
    for (const auto sequence : chunkStore_->storedSequences(recordingId)) {
        if (sequence <= last) chunkStore_->remove(recordingId, sequence);
    }
    if (chunkStore_->storedSequences(recordingId).empty()) chunkStore_->removeAll(recordingId);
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
