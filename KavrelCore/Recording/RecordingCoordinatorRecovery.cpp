#include "KavrelCore/Recording/RecordingCoordinator.hpp"
#include "KavrelCore/Recording/RecordingOwner.hpp"

#include "KavrelCore/Recording/ChunkAudio.hpp"
#include "KavrelCore/Recording/RecordingLimits.hpp"
#include "KavrelCore/Support/Saturating.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <set>

namespace kavrel {

namespace {

std::int64_t wholeSeconds(double seconds) { return seconds > 0 ? saturatingInt64(seconds) : 0; }

}  // namespace

RecordingCoordinator::RecoveryDecision RecordingCoordinator::recoverIfNeeded(const AuthUser& user,
                                                                             const std::string& userName) {
    if (phase() != RecordingPhase::idle) return RecoveryDecision::none();
    // A recording belongs to the user who made it; anyone else leaves it untouched.
    const auto owner = RecordingOwner::of(user);
    if (!owner) return RecoveryDecision::none();
    // The running recording's record first, then each one kept apart, oldest first, until one
    // opens: the flow finishes one recording at a time, the others wait for the next sign-in.
    // What the user hears of is the opened one, else the first that is news.
    auto outcome = RecoveryDecision::none();
    const auto weigh = [&outcome](const RecoveryDecision& decision) {
        const auto isNews = [](const RecoveryDecision& d) {
            return d.kind == RecoveryDecision::Kind::discardedEmpty ||
                   (d.kind == RecoveryDecision::Kind::refusedChunksLost && !d.alreadyTold);
        };
        if (outcome.kind == RecoveryDecision::Kind::none || (isNews(decision) && !isNews(outcome))) outcome = decision;
    };
    const auto opened = [](const RecoveryDecision& decision) {
        return decision.kind == RecoveryDecision::Kind::openedFinalizeFlow ||
               decision.kind == RecoveryDecision::Kind::resumedActive;
    };
    // Each record is tried once: a refused running record joins the kept ones as it is tried.
    const auto keptBefore = recoveryStore_->kept();
    if (auto record = recoveryStore_->load(); record && record->userId == owner) {
        if (resumeAfterSignIn(user, *record)) return RecoveryDecision::openedFinalizeFlow();
        const auto decision = recoverRecord(user, userName, *record, false);
        if (opened(decision)) return decision;
        weigh(decision);
    }
    for (const auto& record : keptBefore) {
        if (record.userId != owner) continue;
        if (phase() != RecordingPhase::idle) break;
        const auto decision = recoverRecord(user, userName, record, true);
        if (opened(decision)) return decision;
        weigh(decision);
    }
    return outcome;
}

std::vector<KeptRecording> RecordingCoordinator::keptRecordings(const AuthUser& user) const {
    std::vector<KeptRecording> recordings;
    const auto owner = RecordingOwner::of(user);
    if (!owner) return recordings;
    const auto current = currentRecordingId();
    for (const auto& record : recoveryStore_->kept()) {
        if (record.userId == owner && record.recordingId != current) recordings.push_back(KeptRecording::of(record));
    }
    return recordings;
}

std::optional<KeptRecording> RecordingCoordinator::failedRecording() const {
    Lock guard(lock_);
    if (machine_.phase != RecordingPhase::errorRecoverable || errorFromStart_ || !recordingId_ || !startedAt_) {
        return std::nullopt;
    }
    return KeptRecording{*recordingId_, *startedAt_, stoppedActiveSeconds_,
                         context_ ? context_->meetingName : std::nullopt};
}

void RecordingCoordinator::dropRecord(const RecordingManifest& record, bool kept) {
    if (kept) {
        recoveryStore_->forget(record.recordingId);
    } else {
        recoveryStore_->clear();
    }
}

void RecordingCoordinator::promoteKeptRecord(const RecordingManifest& record) {
    // It becomes the running recording's record, so every later write reaches it; whatever
    // record stood there moves apart, and the kept copy goes once the record is in place.
    recoveryStore_->save(record);
    const auto running = recoveryStore_->load();
    if (running && running->recordingId == record.recordingId) recoveryStore_->forget(record.recordingId);
}

RecordingCoordinator::RecoveryDecision RecordingCoordinator::recoverRecord(const AuthUser& user,
                                                                           const std::string& userName,
                                                                           const RecordingManifest& record, bool kept) {
    const bool wasActive = record.stage == RecordingManifest::Stage::active;
    const Date now = clock_->now();
    const bool expiredPause = wasActive && record.isPaused && record.pausedAt &&
                              secondsBetween(*record.pausedAt, now) > timings_.maxPause;

    // A recording that was still running comes back stopped: capture ended with the process.
    // Its last chunk is the highest one on disk, or the top of the run 1..k the server holds
    // without a gap when that is higher (the newest files were lost); a chunk the server lists
    // above a gap can never be finalised, and one beyond what the recording's length can hold
    // is not of this recording.
    const auto server = api_->listRecordingChunks(record.recordingId);
    const std::int64_t most = mostChunksOf(record, now);
    std::int64_t serverRun = 0;
    bool serverNamesAny = false;
    if (server.checked) {
        const std::set<std::int64_t> listed(server.uploadedSequences.begin(), server.uploadedSequences.end());
        while (serverRun < most && listed.contains(serverRun + 1)) ++serverRun;
        serverNamesAny = std::any_of(listed.begin(), listed.end(), [](std::int64_t sequence) { return sequence >= 1; });
    }
    bool endMayBeMissing = record.endMayBeMissing;
    std::int64_t lastSequence = record.lastSequence.value_or(0);
    const bool stopMadeNone = record.lastSequence.has_value() && lastSequence < 1;
    if (lastSequence < 1) {
        // The stop's own count is believed; without one, the disk and the server's run tell.
        const std::int64_t onDisk = lastSequenceMade(record.recordingId);
        lastSequence = onDisk;
        if (!stopMadeNone && serverRun > onDisk) {
            lastSequence = serverRun;
            endMayBeMissing = true;
            logger_->warn(fmt::format("recovery: the newest chunk files are gone — the server's list stands in, "
                                      "last={} (on disk: {})",
                                      serverRun, onDisk));
        }
    }
    if (lastSequence < 1) {
        // No chunk on disk and none the record knows of: capture ended before its first chunk, or
        // the chunk files were lost. That is never a finished recording; only the server's list
        // can tell the two apart.
        if (stopMadeNone || (server.checked && !serverNamesAny)) {
            dropRecord(record, kept);
            chunkStore_->removeAll(record.recordingId);
            logger_->warn("recovery: the recording made no chunk — discarded");
            return RecoveryDecision::discardedEmpty();
        }
        // Kept for a later sign-in: the server may answer then; nothing is thrown away on a list
        // that cannot be had or that holds no run from the first chunk within the recording's length.
        const auto why = server.checked ? RecoveryDecision::Refusal::listDoesNotFit
                                        : RecoveryDecision::Refusal::serverUnreachable;
        logger_->warn(server.checked
                          ? fmt::format("recovery refused: no chunk file on disk and the server holds no chunks "
                                        "1 to n of the {} a recording of this length can hold", most)
                          : std::string("recovery refused: no chunk file on disk and the chunk list cannot be had"));
        return refuseRecovery(record, why, kept);
    }

    const auto token = hooks_.currentAccessToken ? hooks_.currentAccessToken() : std::nullopt;
    if (!uploader_->configure(record.recordingId, record.recordingSecret, config_.supabaseUrl(), config_.anonKey(),
                              token)) {
        // Its chunk folder is not this user's own (or cannot be made): nothing is read or sent
        // from it, and the user hears why the recording does not come back.
        logger_->warn("recovery refused: the recording's chunk folder is refused");
        return refuseRecovery(record, RecoveryDecision::Refusal::folderRefused, kept);
    }
    if (kept) promoteKeptRecord(record);

    // Active time at the stop: written by the stop. A recording that was still running has
    // only its audio to go by: the time the app was not running recorded nothing. The paused
    // time cannot be longer than the recording ran.
    const double ranSeconds = std::max(0.0, secondsBetween(record.startedAt, lastSignOfLife(record, now)));
    double pausedMs = std::clamp(record.totalPausedMs, 0.0, ranSeconds * 1000);
    std::int64_t activeSeconds = 0;
    if (record.elapsedSeconds) {
        activeSeconds = std::max<std::int64_t>(0, *record.elapsedSeconds);
    } else {
        activeSeconds = wholeSeconds(recordedSeconds(record.recordingId, lastSequence));
        // No audio left to measure: the time it ran as far as the record knows, pauses left out;
        // a record without that (an older one) has only its chunks' usual length to go by.
        if (activeSeconds == 0) {
            double seconds = knownEnd(record, now) ? ranSeconds - pausedMs / 1000 : 0;
            if (!(seconds > 0)) seconds = static_cast<double>(lastSequence) * RecordingLimits::usualChunkSeconds;
            activeSeconds = wholeSeconds(seconds);
        }
    }
    if (wasActive && record.isPaused) {
        // The pause still running at the end: from its start (within the recording) to now.
        const Date pausedAt = std::clamp(record.pausedAt.value_or(now), std::min(record.startedAt, now), now);
        pausedMs += secondsBetween(pausedAt, now) * 1000;
    }

    PreflightContext context;
    context.user = user;
    context.userName = userName;
    context.meetingName = record.meetingName;
    context.outputLanguage = record.outputLanguage.value_or("nl");
    // Only a stopped recording can have been reviewed; what was decided is not asked again.
    const auto review = wasActive ? std::nullopt : record.review;

    {
        Lock guard(lock_);
        if (machine_.phase != RecordingPhase::idle) return RecoveryDecision::none();
        ++startGeneration_;
        recordingId_ = record.recordingId;
        recordingSecret_ = record.recordingSecret;
        startedAt_ = record.startedAt;
        totalPausedMs_ = pausedMs;
        pauseStartedAt_.reset();
        lastSequence_ = lastSequence;
        stoppedActiveSeconds_ = activeSeconds;
        context_ = context;
        share_ = review ? review->shareFor(user.email) : ShareComposer(user.email);
        speakerList_ = review ? review->speakers : SpeakerListModel{};
        speakersConfirmed_ = review.has_value();
        shareSent_ = review && review->share;
        finalizeUnconfirmed_ = record.finalizeUnconfirmed;
        // Without a review the processing looks the names up anyway.
        namesAwaitSignIn_ = review && record.namesAwaitSignIn;
        selectedTemplateId_ = record.selectedTemplateId;
        // Nothing of an earlier recording of this run may count for this one.
        receivedSequences_.clear();
        localUploaded_.clear();
        ++localUploadedTakenBack_;
        unreadableFinalizeStates_ = static_cast<int>(record.unreadableFinalizeStates);
        sendDespiteUnknownState_ = false;
        endMayBeMissing_ = endMayBeMissing;
        silencedChunks_ = {record.silencedSequences.begin(), record.silencedSequences.end()};
        mappingOutcomeNames_.clear();
        processingOpened_ = false;
        missingChunksStorage_.clear();
        successStorage_.reset();
        blockerStorage_.reset();
        warningsStorage_ = RecordingWarnings{};
        errorFromStart_ = false;
        pauseInFlight_ = false;
        awaitingSignIn_ = false;
        stopClaimed_ = true;  // no capture runs for a recovered recording
    }
    diagnostics_->startSession(record.recordingId);
    if (expiredPause) note(LogLevel::warn, "recovered pause older than max — auto safe stop");

    // What the server already holds is not sent again (its file stays until the finalise, in
    // case storage loses it); the rest on disk is. Without the server's list, all of it is.
    // Only chunks with a file count as held here: one known only from this list is looked for
    // again by the finalise wait, which finishes without it should the server not hold it.
    const auto stored = chunkStore_->storedSequences(record.recordingId);
    const std::set<std::int64_t> storedSet(stored.begin(), stored.end());
    std::set<std::int64_t> held;
    if (server.checked) {
        std::set<std::int64_t> beyondLast;
        for (const auto sequence : server.uploadedSequences) {
            if (sequence >= 1 && sequence <= lastSequence) {
                if (storedSet.contains(sequence)) held.insert(sequence);
            } else if (sequence > lastSequence) {
                beyondLast.insert(sequence);
            }
        }
        if (!beyondLast.empty()) {
            const std::vector<std::int64_t> firstFive(beyondLast.begin(),
                                                      std::next(beyondLast.begin(), std::min<std::ptrdiff_t>(5, std::ssize(beyondLast))));
            note(LogLevel::warn, fmt::format("chunk list names {} chunk(s) beyond the last one of this recording "
                                             "(last={}): [{}] — ignored",
                                             beyondLast.size(), lastSequence, fmt::join(firstFive, ", ")));
        }
        if (!held.empty()) {
            uploader_->acceptServerAcks({held.begin(), held.end()});
            Lock guard(lock_);
            localUploaded_.insert(held.begin(), held.end());
        }
    }
    std::vector<std::int64_t> unsent;
    for (const auto sequence : stored) {
        if (sequence <= lastSequence && !held.contains(sequence)) unsent.push_back(sequence);
    }
    uploader_->requeue(std::move(unsent));
    mapping_->resetForNewRecording();

    if (wasActive) {
        RecordingManifest stopped = record;
        stopped.stage = RecordingManifest::Stage::stopped;
        stopped.isPaused = false;
        stopped.pausedAt.reset();
        stopped.totalPausedMs = pausedMs;
        stopped.lastSequence = lastSequence;
        stopped.elapsedSeconds = activeSeconds;
        stopped.endMayBeMissing = endMayBeMissing;
        writeRecord(stopped);
    } else if (endMayBeMissing != record.endMayBeMissing) {
        RecordingManifest marked = record;
        marked.endMayBeMissing = endMayBeMissing;
        writeRecord(marked);
    }

    if (review) {
        lookUpNamesMissedForSignIn();
        if (!continueReviewedRecording(review->share.has_value())) return RecoveryDecision::none();
    } else {
        if (!fire(RecordingEvent::Kind::recoveredStoppedRecording)) return RecoveryDecision::none();
        runProcessingSequence();
    }

    const auto diagnostics = diagnostics_->payload(record.lastSequence, {}, 0, std::nullopt, std::nullopt,
                                                   std::nullopt, std::nullopt,
                                                   wasActive ? "relaunch_active" : "relaunch_stopped");
    (void)api_->diagnosticSync(record.recordingId, user.id, diagnostics);
    notifyTick();
    return RecoveryDecision::openedFinalizeFlow();
}

bool RecordingCoordinator::resumeAfterSignIn(const AuthUser& user, const RecordingManifest& record) {
    {
        Lock guard(lock_);
        if (!awaitingSignIn_ || machine_.phase != RecordingPhase::idle || recordingId_ != record.recordingId ||
            !lastSequence_ || !context_ || RecordingOwner::of(context_->user) != RecordingOwner::of(user)) {
            return false;
        }
        awaitingSignIn_ = false;
        context_->user = user;
    }
    // The uploader still holds this recording, its chunks and what the server acknowledged;
    // the new session's token reaches it through the session change. Speakers, recipients and
    // the template were confirmed before the session ended: the finalise goes ahead with them.
    if (!fire(RecordingEvent::Kind::resumedAfterSignIn)) return false;
    note(LogLevel::info, "signed in again — finalising the recording that waited for it");
    lookUpNamesMissedForSignIn();
    replaceTask(&RecordingCoordinator::signInResumeTask_, Task([weak = weak_from_this()] {
                    if (auto self = weak.lock()) self->runFinalizePipeline();
                }));
    return true;
}

bool RecordingCoordinator::continueReviewedRecording(bool shareSent) {
    if (!shareSent) {
        if (!fire(RecordingEvent::Kind::recoveredReviewedSpeakers)) return false;
        note(LogLevel::info, "recovered with its speakers confirmed — back to the share review");
        return true;
    }
    if (!fire(RecordingEvent::Kind::resumedAfterSignIn)) return false;
    note(LogLevel::info, "recovered after both reviews — finalising without asking again");
    replaceTask(&RecordingCoordinator::signInResumeTask_, Task([weak = weak_from_this()] {
                    if (auto self = weak.lock()) self->runFinalizePipeline();
                }));
    return true;
}

std::int64_t RecordingCoordinator::mostChunksOf(const RecordingManifest& record, Date now) const {
    if (record.elapsedSeconds) return RecordingLimits::mostChunksIn(static_cast<double>(*record.elapsedSeconds));
    // Still running when the app ended: it recorded at most until its last sign of life; the
    // time the app was not running recorded nothing. The pauses count in, for room to spare; a
    // start in the future (a clock set back) gives none.
    return RecordingLimits::mostChunksIn(secondsBetween(record.startedAt, lastSignOfLife(record, now)));
}

Date RecordingCoordinator::lastSignOfLife(const RecordingManifest& record, Date now) {
    return knownEnd(record, now).value_or(now);
}

std::optional<Date> RecordingCoordinator::knownEnd(const RecordingManifest& record, Date now) {
    // The record is stamped with every chunk, so the last chunk came before the stamp, plus at
    // most the one being cut when the app ended (the bound's spare room covers that one). A
    // stamp after now, or before the start, was not written by this recording's run (a clock
    // that was moved, a damaged record): it tells nothing.
    const auto withinRun = [&](const std::optional<Date>& stamp) {
        return stamp && *stamp <= now && *stamp >= record.startedAt;
    };
    if (record.isPaused && withinRun(record.pausedAt)) return record.pausedAt;
    if (withinRun(record.savedAt)) return record.savedAt;
    return std::nullopt;
}

RecordingCoordinator::RecoveryDecision RecordingCoordinator::refuseRecovery(const RecordingManifest& record,
                                                                            RecoveryDecision::Refusal why, bool kept) {
    // The record waits apart for a later sign-in, out of the way of the next recording; the
    // user hears of it once, not at every sign-in.
    auto decision = RecoveryDecision::refusedChunksLost(why);
    decision.alreadyTold = record.refusalTold;
    if (!kept || !record.refusalTold) {
        RecordingManifest told = record;
        told.refusalTold = true;
        recoveryStore_->keep(told);  // not a sign of life: the stamp stays
        if (!kept) {
            const auto apart = recoveryStore_->kept();
            const bool isApart = std::any_of(apart.begin(), apart.end(), [&](const RecordingManifest& other) {
                return other.recordingId == record.recordingId;
            });
            if (isApart) recoveryStore_->clear();
        }
    }
    return decision;
}

bool RecordingCoordinator::discardRecording(const std::string& recordingId) {
    // The recording on the error card goes with the card; any other only while nothing runs,
    // and never the recording of this run.
    bool onErrorCard = false;
    {
        Lock guard(lock_);
        if (recordingId_ == recordingId) {
            if (machine_.phase == RecordingPhase::errorRecoverable && !errorFromStart_) {
                onErrorCard = true;
            } else if (machine_.phase != RecordingPhase::idle) {
                return false;
            }
        } else if (machine_.phase != RecordingPhase::idle) {
            return false;
        }
    }
    if (onErrorCard) {
        const bool left = fireIf(RecordingEvent::Kind::dismissed, [this, recordingId](RecordingPhase phase) {
                              return phase == RecordingPhase::errorRecoverable && recordingId_ == recordingId;
                          }).has_value();
        if (!left) return false;
        Lock guard(lock_);
        blockerStorage_.reset();
        missingChunksStorage_.clear();
        awaitingSignIn_ = false;
    }
    bool found = false;
    if (const auto running = recoveryStore_->load(); running && running->recordingId == recordingId) {
        recoveryStore_->clear();
        found = true;
    }
    const auto apart = recoveryStore_->kept();
    if (std::any_of(apart.begin(), apart.end(),
                    [&](const RecordingManifest& record) { return record.recordingId == recordingId; })) {
        recoveryStore_->forget(recordingId);
        found = true;
    }
    if (!found && !onErrorCard) return false;
    chunkStore_->removeAll(recordingId);
    logger_->warn("recovery: the user discarded a recording that could not be finished");
    if (onErrorCard) notifyTick();
    return true;
}

double RecordingCoordinator::recordedSeconds(const std::string& recordingId, std::int64_t lastSequence) const {
    // Every chunk is on disk until the finalise answer; a chunk already gone (removed from
    // outside) counts as long as the average one that is left.
    const auto stored = chunkStore_->storedSequences(recordingId);
    double seconds = 0;
    std::int64_t measured = 0;
    for (const auto sequence : stored) {
        const auto bytes = chunkStore_->read(recordingId, sequence);
        if (!bytes) continue;
        seconds += ChunkAudio::measure(*bytes).seconds;
        ++measured;
    }
    const std::int64_t gone = std::max<std::int64_t>(0, lastSequence - static_cast<std::int64_t>(stored.size()));
    if (gone > 0 && measured > 0) seconds += gone * (seconds / static_cast<double>(measured));
    return seconds;
}

void RecordingCoordinator::switchMicrophone(const std::string& deviceId) {
    (void)recorder_->switchMicrophone(deviceId);
    note(LogLevel::info, "switched microphone to " + deviceId);
    notifyTick();
}

void RecordingCoordinator::switchOutput(const std::string& deviceId) {
    (void)recorder_->switchOutputDevice(deviceId);
    note(LogLevel::info, "switched output to " + deviceId);
    notifyTick();
}

void RecordingCoordinator::switchSystemAudio(SystemAudioMode mode, const std::optional<std::string>& targetId) {
    (void)recorder_->switchSystemAudioSource(mode, targetId);
    note(LogLevel::info, fmt::format("switched system audio to {}", toString(mode)));
    notifyTick();
}

}  // namespace kavrel
