#pragma once

#include "KavrelCore/Recording/ReviewDecisions.hpp"
#include "KavrelCore/Support/Clock.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kavrel {

/// The recovery record of the recording in progress, kept as "active_recording.json" so that a
/// crash or a relaunch can carry on with it; a recording that waits for a later sign-in keeps
/// its record apart (`RecoveryStore::keep`). It holds the upload secret: never log it.
struct RecordingManifest {
    enum class Stage { active, stopped };

    int version = 1;
    std::string recordingId;
    std::optional<std::string> recordingSecret;
    Stage stage = Stage::active;
    Date startedAt;
    bool isPaused = false;
    std::optional<Date> pausedAt;
    double totalPausedMs = 0;  ///< finished pauses, in milliseconds
    std::optional<std::string> meetingName;
    std::optional<std::int64_t> lastSequence;    ///< written at stop
    std::optional<std::int64_t> elapsedSeconds;  ///< active seconds, written at stop
    std::optional<std::string> userId;
    std::optional<std::string> outputLanguage;      ///< the report's language, kept across a relaunch
    std::optional<std::string> selectedTemplateId;  ///< the chosen report template, when any
    std::optional<ReviewDecisions> review;          ///< what the reviews after the stop decided
    /// A finalise went out and no answer or a server error came back (or the app ended while it
    /// was under way): the backend may have carried it out, so it is asked before the next one
    /// is sent.
    bool finalizeUnconfirmed = false;
    /// The speaker names could not be looked up for want of a session: they are looked up again
    /// once the user has signed in anew.
    bool namesAwaitSignIn = false;
    /// When the record was last written. The coordinator writes it with every chunk while the
    /// recording runs, so for a recording that ended with the app it is its last sign of life.
    std::optional<Date> savedAt;
    /// The recording's end was taken from the server's list (its own chunk files were lost), or
    /// was cut short where chunks were lost: the end of the audio may be missing.
    bool endMayBeMissing = false;
    /// How many times in a row the state of an unanswered finalise could not be read.
    std::int64_t unreadableFinalizeStates = 0;
    /// The user was told that this recording could not be recovered yet.
    bool refusalTold = false;
    /// Chunks that were lost for good: a chunk of silence of the same length stands in their
    /// place (on disk, and on the server once sent). Ascending.
    std::vector<std::int64_t> silencedSequences;

    bool operator==(const RecordingManifest&) const = default;
};

std::string_view toString(RecordingManifest::Stage stage);

void to_json(nlohmann::json& json, RecordingManifest::Stage stage);
void from_json(const nlohmann::json& json, RecordingManifest::Stage& stage);
/// Keys are the field names; absent optionals and the two flags when false are left out, so a
/// record of an older version reads the same.
void to_json(nlohmann::json& json, const RecordingManifest& manifest);
/// Requires "version", "recordingId", "stage", "startedAt", "isPaused" and "totalPausedMs";
/// the others may be missing or null. Throws on anything else, also on a `lastSequence` beyond
/// `RecordingLimits::maxChunkSequence`. A `totalPausedMs` below 0 reads as 0, one beyond what
/// a date can span as that span. A "review" that cannot be read is left out rather than
/// costing the recording: the reviews are then simply asked again.
void from_json(const nlohmann::json& json, RecordingManifest& manifest);

}  // namespace kavrel
