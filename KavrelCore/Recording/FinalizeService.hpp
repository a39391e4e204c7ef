#pragma once

#include "KavrelCore/Auth/AuthUser.hpp"
#include "KavrelCore/Networking/APIError.hpp"
#include "KavrelCore/Recording/DiagnosticsPayload.hpp"
#include "KavrelCore/Recording/FinalizePayload.hpp"
#include "KavrelCore/Recording/RecordingAPI.hpp"
#include "KavrelCore/Recording/RecordingStatusProviding.hpp"
#include "KavrelCore/Recording/ShareComposer.hpp"
#include "KavrelCore/Recording/SpeakerListModel.hpp"
#include "KavrelCore/Support/Clock.hpp"
#include "KavrelCore/Support/CoreLogger.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kavrel {

/// The last two backend steps of a stopped recording: wait until the server holds every chunk
/// from 1 to the last sequence (queueing missing ones again through the caller), then send the
/// finalise request. It knows nothing of the uploader: the local upload state comes in through
/// the callbacks of the wait. Its only state is an abort flag. Calls block: make them from a
/// worker thread.
class FinalizeService {
public:
    struct Config {
        double pollInterval = 0.5;
        double noProgressTimeout = 60;
        double absoluteTimeout = 600;
        /// While the chunk list cannot be had, the wait asks less often: one unanswered poll is
        /// tried again at `pollInterval`, after the second it waits this long, doubled after each
        /// further one, at most `longestListOutagePause`. The first answer brings back `pollInterval`.
        double listOutagePause = 2;
        double longestListOutagePause = 30;
        /// The look at the absolute limit that finds the backend answering and queues missing
        /// chunks again waits this long at most for those uploads, polling at `pollInterval`.
        double lastLookUploadWait = 60;
    };

    /// The caller's view of its uploads, produced once per poll.
    struct LocalUploadSnapshot {
        std::int64_t uploadedCount = 0;
        std::int64_t pendingCount = 0;
        /// Sequences from 1 to the last that the caller does not know to be on the server, ascending.
        std::vector<std::int64_t> missing;
        /// Those of `missing` the caller can never send: no copy is left and none is under way.
        std::vector<std::int64_t> unsendable;

        bool operator==(const LocalUploadSnapshot&) const = default;
    };

    struct WaitResult {
        /// `signInRequired`: the session is over, so the server cannot be asked; only a new
        /// sign-in can let the wait go on.
        enum class Kind { missing, allChunksOnServer, aborted, signInRequired };

        Kind kind = Kind::aborted;
        /// Only for `missing`: the sequences still missing (may be empty).
        std::vector<std::int64_t> missingSequences;

        static WaitResult missing(std::vector<std::int64_t> sequences) { return {Kind::missing, std::move(sequences)}; }
        static WaitResult allChunksOnServer() { return {Kind::allChunksOnServer, {}}; }
        static WaitResult aborted() { return {Kind::aborted, {}}; }
        static WaitResult signInRequired() { return {Kind::signInRequired, {}}; }

        bool operator==(const WaitResult&) const = default;
    };

    struct FinalizeError {
        enum class Kind { missingChunks, backend, noLastSequence, offline, signInRequired };

        Kind kind = Kind::backend;
        std::vector<std::int64_t> missingChunks;  ///< only for missingChunks
        std::string message;                      ///< only for backend
        /// Only for backend: the status the backend answered with; absent when no answer came
        /// (the transfer was cancelled, say), so the request may still have been carried out.
        std::optional<int> httpStatus;

        static FinalizeError missing(std::vector<std::int64_t> chunks) {
            return {Kind::missingChunks, std::move(chunks), {}, {}};
        }
        static FinalizeError backend(std::string message, std::optional<int> httpStatus = std::nullopt) {
            return {Kind::backend, {}, std::move(message), httpStatus};
        }
        static FinalizeError noLastSequence() { return {Kind::noLastSequence, {}, {}, {}}; }
        static FinalizeError offline() { return {Kind::offline, {}, {}, {}}; }
        static FinalizeError signInRequired() { return {Kind::signInRequired, {}, {}, {}}; }

        /// Whether the backend carried the request out is unknown: no answer came back although
        /// the request may have gone out (a lost connection, a time-out), or a server error
        /// answered, which a gateway also gives while the function behind it runs on.
        bool leavesOutcomeUnknown() const {
            return kind == Kind::offline || (kind == Kind::backend && (!httpStatus || *httpStatus >= 500));
        }

        bool operator==(const FinalizeError&) const = default;
    };

    /// Everything the finalise request is built from.
    struct FinalizeInput {
        std::string recordingId;
        AuthUser user;
        std::string userName;
        std::optional<std::string> meetingName;
        ShareComposer share;
        SpeakerListModel speakers;
        std::string outputLanguage;
        std::string uploadMode;
        std::optional<std::string> selectedTemplateId;
        DiagnosticsPayload diagnostics;
    };

    using LocalProgress = std::function<LocalUploadSnapshot()>;
    using SequencesCallback = std::function<void(const std::vector<std::int64_t>&)>;

    /// `status`: how the backend reports a recording's processing, asked before a finalise
    /// whose earlier try got no answer.
    FinalizeService(std::shared_ptr<RecordingAPI> api, std::shared_ptr<Clock> clock, Config config,
                    std::shared_ptr<CoreLogger> logger, std::shared_ptr<RecordingStatusProviding> status);

    const Config& config() const { return config_; }

    /// A running wait returns `aborted` at its next poll, and so does every later wait until `reset`.
    void abort();
    void reset();

    /// Polls "list-recording-chunks" until the server holds 1 to `lastSequence`, handing newly
    /// acknowledged sequences to `onServerAck` (each once, again only after the server reported
    /// it missing) and missing ones to `kick` at every poll. Ends at once with `signInRequired`
    /// when the session is over. Gives up after `noProgressTimeout` without local progress (an
    /// upload in flight or in its back-off is progress) or after `absoluteTimeout` in all; no
    /// pause runs past that limit, and the poll at the limit is the last look, so the wait always
    /// gives up on a fresh one. A last look that finds the backend answering and chunks missing
    /// queues them again and waits for those uploads (at most `lastLookUploadWait`, kicking
    /// nothing more) before it gives up. Only when the backend has no list function (three polls in a
    /// row) and nothing is missing or pending locally does it trust the local state; a list
    /// that fails for a while proves nothing and ends in `missing`.
    /// While the list cannot be had the polls back off (after a second unanswered poll,
    /// `listOutagePause` doubling up to `longestListOutagePause`); the next answer brings the
    /// normal rate back.
    /// A chunk that an answered poll finds missing and the caller can never send ends the wait
    /// at once with `missing`: no waiting can bring it.
    /// `beforeLook`, when given, is called right before each poll asks the backend, so that the
    /// caller can tell what changed between a look and its kick.
    /// The callbacks run on the calling thread, never under the service's lock.
    WaitResult waitForServerChunks(const std::string& recordingId, std::int64_t lastSequence,
                                   const LocalProgress& localProgress, const SequencesCallback& onServerAck,
                                   const SequencesCallback& kick, const std::function<void()>& beforeLook = {});

    static FinalizePayload buildPayload(const FinalizeInput& input);

    /// Sends the request once: a missing network or a time-out fails as `offline`, no token to
    /// send (the session is over) as `signInRequired`, anything else as `backend` naming the
    /// client's error.
    std::expected<void, FinalizeError> finalize(const FinalizePayload& payload);

    /// Whether the backend already took a finalise of the recording: its processing state is past
    /// `recording`. False when it has no meeting or no state for the recording, or still shows it
    /// recording. Fails as `finalize` does when the state cannot be had.
    std::expected<bool, FinalizeError> backendHasFinalized(const std::string& recordingId);

private:
    bool isAborted() const;
    static FinalizeError failureOf(const APIError& error);

    std::shared_ptr<RecordingAPI> api_;
    std::shared_ptr<Clock> clock_;
    const Config config_;
    std::shared_ptr<CoreLogger> logger_;
    std::shared_ptr<RecordingStatusProviding> status_;
    mutable std::mutex lock_;
    bool abortFlag_ = false;
};

/// The case and its values, for the diagnostics log.
std::string toString(const FinalizeService::FinalizeError& error);

}  // namespace kavrel
