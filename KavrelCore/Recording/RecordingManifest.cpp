/*
 * Writes the recovery record as a JSON object and reads it back. The reader is strict about what
 * the recording cannot do without and lenient about hints, whose bad values fall back to the
 * default. It sets every field of the target, so a manifest that is reused keeps nothing of an
 * earlier record. When it throws, the fields read before that point have already been overwritten,
 * so the target must then be discarded.
 */
#include "KavrelCore/Recording/RecordingManifest.hpp"

#include "KavrelCore/Recording/RecordingLimits.hpp"
#include "KavrelCore/Recording/WireJSON.hpp"
#include "KavrelCore/Support/CoreJSON.hpp"

#include <algorithm>
#include <cstdint>
#include <set>

namespace kavrel {

namespace {

/// The longest span two dates can have: the clock's whole range, about 584 years.
constexpr double longestPausedMs = 584.0 * 365.25 * 24 * 3600 * 1000;

}  // namespace

std::string_view toString(RecordingManifest::Stage stage) {
    // Whatever is not `active` is written as "stopped", so a further stage would need its own word
    // here and in the reader below.
    return stage == RecordingManifest::Stage::active ? "active" : "stopped";
}

void to_json(nlohmann::json& json, RecordingManifest::Stage stage) { json = toString(stage); }

void from_json(const nlohmann::json& json, RecordingManifest::Stage& stage) {
    const auto text = json.get<std::string>();
    if (text == "active") {
        stage = RecordingManifest::Stage::active;
    } else if (text == "stopped") {
        stage = RecordingManifest::Stage::stopped;
    } else {
        // An unknown word is refused rather than replaced by a default. The manifest reader does
        // not catch this, so the whole record fails with it.
        throw CoreJSON::DecodingError("unknown recording stage");
    }
}

void to_json(nlohmann::json& json, const RecordingManifest& manifest) {
    // These six keys are written whatever their values, because the reader refuses a record that
    // lacks one of them.
    json = nlohmann::json{
        {"version", manifest.version},
        {"recordingId", manifest.recordingId},
        {"stage", manifest.stage},
        {"startedAt", CoreJSON::formatDate(manifest.startedAt)},
        {"isPaused", manifest.isPaused},
        {"totalPausedMs", manifest.totalPausedMs},
    };
    CoreJSON::putOptional(json, "recordingSecret", manifest.recordingSecret);
    if (manifest.pausedAt) json["pausedAt"] = CoreJSON::formatDate(*manifest.pausedAt);
    CoreJSON::putOptional(json, "meetingName", manifest.meetingName);
    CoreJSON::putOptional(json, "lastSequence", manifest.lastSequence);
    CoreJSON::putOptional(json, "elapsedSeconds", manifest.elapsedSeconds);
    CoreJSON::putOptional(json, "userId", manifest.userId);
    CoreJSON::putOptional(json, "outputLanguage", manifest.outputLanguage);
    CoreJSON::putOptional(json, "selectedTemplateId", manifest.selectedTemplateId);
    CoreJSON::putOptional(json, "review", manifest.review);
    // From here on a flag, the count or the list is written only when it differs from its default.
    // The reader turns a missing key into that same default, so nothing is lost on the way.
    if (manifest.finalizeUnconfirmed) json["finalizeUnconfirmed"] = true;
    if (manifest.namesAwaitSignIn) json["namesAwaitSignIn"] = true;
    if (manifest.savedAt) json["savedAt"] = CoreJSON::formatDate(*manifest.savedAt);
    if (manifest.endMayBeMissing) json["endMayBeMissing"] = true;
    if (manifest.unreadableFinalizeStates > 0) json["unreadableFinalizeStates"] = manifest.unreadableFinalizeStates;
    if (manifest.refusalTold) json["refusalTold"] = true;
    if (!manifest.silencedSequences.empty()) json["silencedSequences"] = manifest.silencedSequences;
}

void from_json(const nlohmann::json& json, RecordingManifest& manifest) {
    manifest.version = static_cast<int>(WireJSON::integer(json, "version"));
    manifest.recordingId = WireJSON::text(json, "recordingId");
    manifest.recordingSecret = WireJSON::optionalText(json, "recordingSecret");
    manifest.stage = WireJSON::required(json, "stage").get<RecordingManifest::Stage>();
    manifest.startedAt = CoreJSON::decodeDate(WireJSON::required(json, "startedAt"));
    manifest.isPaused = WireJSON::boolean(json, "isPaused");
    // A missing key and a null mean the same. The reset matters when `manifest` already held a
    // pause.
    const auto pausedAt = json.find("pausedAt");
    if (pausedAt != json.end() && !pausedAt->is_null()) {
        manifest.pausedAt = CoreJSON::decodeDate(*pausedAt);
    } else {
        manifest.pausedAt.reset();
    }
    // A paused time below nothing, or longer than dates reach, was not written by a pause: it is
    // held to what can be, so no length made from it goes wrong.
    manifest.totalPausedMs = std::clamp(WireJSON::number(json, "totalPausedMs"), 0.0, longestPausedMs);
    manifest.meetingName = WireJSON::optionalText(json, "meetingName");
    manifest.lastSequence = WireJSON::optionalInteger(json, "lastSequence");
    // Unlike the hints further down, a bad value here costs the whole record: 0 to 100000 pass,
    // 100001 or -1 throws.
    if (manifest.lastSequence && !RecordingLimits::isPlausibleSequence(*manifest.lastSequence)) {
        throw CoreJSON::DecodingError("lastSequence " + std::to_string(*manifest.lastSequence) +
                                      " is beyond what a recording can hold");
    }
    manifest.elapsedSeconds = WireJSON::optionalInteger(json, "elapsedSeconds");
    manifest.userId = WireJSON::optionalText(json, "userId");
    manifest.outputLanguage = WireJSON::optionalText(json, "outputLanguage");
    manifest.selectedTemplateId = WireJSON::optionalText(json, "selectedTemplateId");
    // Marks only: one of another type costs nothing, least of all the recording.
    const auto mark = [&json](const char* key) {
        // The type is tested before `get<bool>()`, which would throw on another type. The text
        // "true" or the number 1 therefore reads as false.
        const auto found = json.find(key);
        return found != json.end() && found->is_boolean() && found->get<bool>();
    };
    manifest.finalizeUnconfirmed = mark("finalizeUnconfirmed");
    manifest.namesAwaitSignIn = mark("namesAwaitSignIn");
    manifest.endMayBeMissing = mark("endMayBeMissing");
    manifest.refusalTold = mark("refusalTold");
    // Hints, like the marks: one that cannot be read is left out.
    manifest.savedAt.reset();
    if (const auto savedAt = json.find("savedAt"); savedAt != json.end() && savedAt->is_string()) {
        // An exception from the date reader ends here, so an unreadable time costs only this field
        // and the rest of the record is still read.
        try {
            manifest.savedAt = CoreJSON::decodeDate(*savedAt);
        } catch (const std::exception&) {
            manifest.savedAt.reset();
        }
    }
    manifest.unreadableFinalizeStates = 0;
    if (const auto count = json.find("unreadableFinalizeStates");
        count != json.end() && count->is_number_integer() && count->get<std::int64_t>() > 0) {
        // Held to 1000, so a stored 5000 reads as 1000. Zero, negative numbers and fractions fail
        // the condition above and leave 0, as does an unsigned value too large for `int64_t`,
        // which turns negative in the conversion.
        manifest.unreadableFinalizeStates = std::min<std::int64_t>(count->get<std::int64_t>(), 1000);
    }
    // A hint too: only sequences a recording can hold, each once.
    manifest.silencedSequences.clear();
    if (const auto silenced = json.find("silencedSequences"); silenced != json.end() && silenced->is_array()) {
        // The set drops repeats and sorts in one go, which gives the ascending order the field
        // promises: [7, 3, 7, 0] becomes [3, 7].
        std::set<std::int64_t> sequences;
        for (const auto& element : *silenced) {
            if (!element.is_number_integer()) continue;
            // Such a value has no signed counterpart, so it is skipped before the conversion
            // below.
            if (element.is_number_unsigned() && element.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) continue;
            const auto sequence = element.get<std::int64_t>();
            // The lower bound is needed as well, because `isPlausibleSequence` also accepts 0.
            if (sequence >= 1 && RecordingLimits::isPlausibleSequence(sequence)) sequences.insert(sequence);
        }
        manifest.silencedSequences.assign(sequences.begin(), sequences.end());
    }
    manifest.review.reset();
    const auto review = json.find("review");
    if (review != json.end() && !review->is_null()) {
        // Catches whatever the reader of the decisions throws, so the fields already read above
        // survive.
        try {
            manifest.review = review->get<ReviewDecisions>();
        } catch (const std::exception&) {
            manifest.review.reset();
        }
    }
}

}  // namespace kavrel
