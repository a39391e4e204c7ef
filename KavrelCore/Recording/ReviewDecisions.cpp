/*
 * Turns the confirmed speakers and the sent share into JSON and back. Reading replays the stored
 * names and addresses through addManual and addRecipient and compares what was kept with what was
 * stored, so text the models would alter is refused like text they reject. Host flags, sources and
 * report options are then set from the stored values. The composer for the next send is rebuilt
 * from this record by shareFor, which applies the host rule.
 */
#include "KavrelCore/Recording/ReviewDecisions.hpp"

#include "KavrelCore/Recording/WireJSON.hpp"
#include "KavrelCore/Support/CoreJSON.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace kavrel {

namespace {

using Source = SpeakerListModel::Speaker::Source;

// Serves both directions, so the written and the read spellings cannot drift apart. A new source
// needs a row here: without one it would be written as "manual" and come back as that.
constexpr std::array<std::pair<Source, std::string_view>, 4> sourceNames{{
    {Source::host, "host"},
    {Source::mapping, "mapping"},
    {Source::manual, "manual"},
    {Source::recent, "recent"},
}};

std::string_view sourceName(Source source) {
    for (const auto& [value, name] : sourceNames) {
        if (value == source) return name;
    }
    return "manual";
}

Source sourceFrom(const std::string& text) {
    for (const auto& [value, name] : sourceNames) {
        if (name == text) return value;
    }
    throw CoreJSON::DecodingError("unknown speaker source");
}

const nlohmann::json& array(const nlohmann::json& object, const char* key) {
    const auto& value = WireJSON::required(object, key);
    if (!value.is_array()) throw CoreJSON::DecodingError(std::string(key) + " is not a list");
    return value;
}

SpeakerListModel decodeSpeakers(const nlohmann::json& json) {
    SpeakerListModel model;
    for (const auto& entry : array(json, "speakers")) {
        // addManual appends on success, so back() is the new entry; on refusal the condition stops
        // before back() is reached. A stored " Ana " is added as "Ana", differs from its input and
        // therefore throws.
        const auto name = WireJSON::text(entry, "name");
        // The list's own rule decides: an empty, repeated or surplus name is refused.
        if (!model.addManual(name) || model.speakers.back().name != name) {
            throw CoreJSON::DecodingError("speaker name refused");
        }
        // addManual always leaves isHost false and the source manual, so both are replaced by the
        // stored values.
        model.speakers.back().isHost = WireJSON::boolean(entry, "isHost");
        model.speakers.back().source = sourceFrom(WireJSON::text(entry, "source"));
    }
    // The list has one host at most: the signed-in user.
    if (std::count_if(model.speakers.begin(), model.speakers.end(), [](const auto& s) { return s.isHost; }) > 1) {
        throw CoreJSON::DecodingError("more than one host");
    }
    // The range is checked before the cast to int, so only 1 to 32 gets through. A count below the
    // number of names is accepted: with five names and a stored 3, effectiveSpeakerCount answers
    // 5.
    if (const auto count = WireJSON::optionalInteger(json, "manualSpeakerCount")) {
        if (*count < 1 || *count > SpeakerListModel::maxSpeakerCount) {
            throw CoreJSON::DecodingError("speaker count out of range");
        }
        model.manualSpeakerCount = static_cast<int>(*count);
    }
    return model;
}

// The checking composer is built without a host, because the signed-in address is not part of the
// record. A stored recipient that equals the current host is therefore not dropped here but in
// shareFor.
ReviewDecisions::Share decodeShare(const nlohmann::json& json) {
    // The composer's own rule decides which addresses are acceptable.
    ShareComposer check;
    ReviewDecisions::Share share;
    for (const auto& entry : array(json, "recipients")) {
        const auto email = WireJSON::text(entry, "email");
        auto name = WireJSON::optionalText(entry, "name");
        if (!check.addRecipient(email, name) || check.recipients.back().email != email) {
            throw CoreJSON::DecodingError("recipient refused");
        }
        share.recipients.push_back({email, std::move(name)});
    }
    share.includeTranscription = WireJSON::boolean(json, "includeTranscription");
    share.attachmentWord = WireJSON::boolean(json, "attachmentWord");
    share.meetingName = WireJSON::text(json, "meetingName");
    return share;
}

}  // namespace

ReviewDecisions ReviewDecisions::of(const SpeakerListModel& speakers, const ShareComposer* sent) {
    ReviewDecisions review;
    review.speakers = speakers;
    if (sent) review.share = Share{sent->recipients, sent->includeTranscription, sent->attachmentWord, sent->meetingName};
    return review;
}

// Results of addRecipient are ignored on purpose of the rule that the host is never a recipient: a
// refused one is left out and the rest still go in. Without a sent share the composer has just the
// host and its default options.
ShareComposer ReviewDecisions::shareFor(std::string_view hostEmail) const {
    ShareComposer composer(hostEmail);
    if (!share) return composer;
    for (const auto& recipient : share->recipients) composer.addRecipient(recipient.email, recipient.name);
    composer.includeTranscription = share->includeTranscription;
    composer.attachmentWord = share->attachmentWord;
    composer.meetingName = share->meetingName;
    return composer;
}

// The "share" key is written only when the share review was sent; from_json takes a missing or
// null key as not sent.
void to_json(nlohmann::json& json, const ReviewDecisions& review) {
    auto speakers = nlohmann::json::array();
    for (const auto& speaker : review.speakers.speakers) {
        speakers.push_back({{"name", speaker.name}, {"isHost", speaker.isHost}, {"source", sourceName(speaker.source)}});
    }
    json = nlohmann::json{{"speakers", std::move(speakers)}};
    CoreJSON::putOptional(json, "manualSpeakerCount", review.speakers.manualSpeakerCount);
    if (!review.share) return;
    auto recipients = nlohmann::json::array();
    for (const auto& recipient : review.share->recipients) {
        nlohmann::json entry{{"email", recipient.email}};
        CoreJSON::putOptional(entry, "name", recipient.name);
        recipients.push_back(std::move(entry));
    }
    json["share"] = nlohmann::json{
        {"recipients", std::move(recipients)},
        {"includeTranscription", review.share->includeTranscription},
        {"attachmentWord", review.share->attachmentWord},
        {"meetingName", review.share->meetingName},
    };
}

void from_json(const nlohmann::json& json, ReviewDecisions& review) {
    if (!json.is_object()) throw CoreJSON::DecodingError("review is not an object");
    review.speakers = decodeSpeakers(json);
    const auto share = json.find("share");
    if (share != json.end() && !share->is_null()) {
        review.share = decodeShare(*share);
    } else {
        // The target may already hold a share from earlier use, which must not survive a record
        // that has none.
        review.share.reset();
    }
}

}  // namespace kavrel
