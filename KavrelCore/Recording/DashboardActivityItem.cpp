/*
 * Turns list items into JSON and back for the activity file, and normalises the meeting name when
 * an item is built from its parts. Decoding skips that normalisation and takes the stored name as
 * it is. Dates are read more strictly than elsewhere, through one local helper that sits in front
 * of the shared decoder.
 */
#include "KavrelCore/Recording/DashboardActivityItem.hpp"

#include "KavrelCore/Support/UnicodeText.hpp"
#include "KavrelCore/Support/CoreJSON.hpp"

namespace kavrel {

namespace {

// Dates in the activity file carry whole seconds only.
Date decodeWholeSecondDate(const nlohmann::json& value) {
    // Throws the JSON library's type error when the value is not a string, so a number or null
    // never counts as a date.
    const auto& text = value.get_ref<const std::string&>();
    // "2024-05-01T10:00:00.5Z" is refused here because of its point, while "2024-05-01T10:00:00Z"
    // goes on to the decoder.
    if (text.find('.') != std::string::npos) throw CoreJSON::DecodingError("Unparseable date: " + text);
    return CoreJSON::decodeDate(value);
}

}  // namespace

std::string DashboardActivityItem::clippedName(std::string_view name) {
    return UnicodeText::prefix(name, meetingNameLimit);
}

// Trimming comes before clipping so that blanks don't use up the limit: 5 spaces and 160 letters
// keep all 160 letters, where clipping first would leave 155.
DashboardActivityItem::DashboardActivityItem(std::string id, std::string recordingId,
                                             std::optional<std::string> meetingId, std::string_view meetingName,
                                             Date submittedAt, DashboardActivityPhase phase,
                                             std::optional<Date> deliveredAt,
                                             std::optional<std::int64_t> recipientCount, bool slow, Date updatedAt)
    : id(std::move(id)),
      recordingId(std::move(recordingId)),
      meetingId(std::move(meetingId)),
      meetingName(clippedName(UnicodeText::trimmed(meetingName))),
      submittedAt(submittedAt),
      phase(phase),
      deliveredAt(deliveredAt),
      recipientCount(recipientCount),
      slow(slow),
      updatedAt(updatedAt) {}

void to_json(nlohmann::json& json, const DashboardActivityItem& item) {
    json = nlohmann::json::object();
    json["id"] = item.id;
    json["recordingId"] = item.recordingId;
    CoreJSON::putOptional(json, "meetingId", item.meetingId);
    json["meetingName"] = item.meetingName;
    json["submittedAt"] = CoreJSON::formatDate(item.submittedAt);
    json["phase"] = item.phase;
    if (item.deliveredAt) json["deliveredAt"] = CoreJSON::formatDate(*item.deliveredAt);
    CoreJSON::putOptional(json, "recipientCount", item.recipientCount);
    json["slow"] = item.slow;
    json["updatedAt"] = CoreJSON::formatDate(item.updatedAt);
}

void from_json(const nlohmann::json& json, DashboardActivityItem& item) {
    DashboardActivityItem decoded;
    decoded.id = json.at("id").get<std::string>();
    decoded.recordingId = json.at("recordingId").get<std::string>();
    CoreJSON::getOptional(json, "meetingId", decoded.meetingId);
    decoded.meetingName = json.at("meetingName").get<std::string>();
    decoded.submittedAt = decodeWholeSecondDate(json.at("submittedAt"));
    decoded.phase = json.at("phase").get<DashboardActivityPhase>();
    if (const auto it = json.find("deliveredAt"); it != json.end() && !it->is_null()) {
        decoded.deliveredAt = decodeWholeSecondDate(*it);
    }
    if (const auto it = json.find("recipientCount"); it != json.end() && !it->is_null()) {
        // Without this test the library would convert 2.5 to 2 without complaint.
        if (!it->is_number_integer()) throw CoreJSON::DecodingError("recipientCount is not an integer");
        decoded.recipientCount = it->get<std::int64_t>();
    }
    decoded.slow = json.at("slow").get<bool>();
    decoded.updatedAt = decodeWholeSecondDate(json.at("updatedAt"));
    // Assigned only after every key was read, so a throw leaves the caller's item unchanged.
    item = std::move(decoded);
}

}  // namespace kavrel
