#include "KavrelCore/Recording/DashboardActivityItem.hpp"

#include "KavrelCore/Support/CoreJSON.hpp"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace kavrel {

namespace {

bool isSpaceOrLineBreak(UChar32 c) {
    return u_charType(c) == U_SPACE_SEPARATOR || u_charType(c) == U_LINE_SEPARATOR ||
           u_charType(c) == U_PARAGRAPH_SEPARATOR || (c >= 0x09 && c <= 0x0D) || c == 0x85;
}

std::string trimmed(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !isSpaceOrLineBreak(c)) break;
        begin = next;
    }
    int32_t end = length;
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, begin, previous, c);
        if (c < 0 || !isSpaceOrLineBreak(c)) break;
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

// Dates in the activity file carry whole seconds only.
Date decodeWholeSecondDate(const nlohmann::json& value) {
    const auto& text = value.get_ref<const std::string&>();
    if (text.find('.') != std::string::npos) throw CoreJSON::DecodingError("Unparseable date: " + text);
    return CoreJSON::decodeDate(value);
}

}  // namespace

std::string DashboardActivityItem::clippedName(std::string_view name) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, decltype(&utext_close)> text(
        utext_openUTF8(nullptr, name.data(), static_cast<int64_t>(name.size()), &status), &utext_close);
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return std::string(name.substr(0, meetingNameLimit));
    characters->setText(text.get(), status);
    if (U_FAILURE(status)) return std::string(name.substr(0, meetingNameLimit));
    std::int32_t end = characters->first();
    for (std::size_t count = 0; count < meetingNameLimit; ++count) {
        const std::int32_t next = characters->next();
        if (next == icu::BreakIterator::DONE) break;
        end = next;
    }
    return std::string(name.substr(0, static_cast<std::size_t>(end)));
}

DashboardActivityItem::DashboardActivityItem(std::string id, std::string recordingId,
                                             std::optional<std::string> meetingId, std::string_view meetingName,
                                             Date submittedAt, DashboardActivityPhase phase,
                                             std::optional<Date> deliveredAt,
                                             std::optional<std::int64_t> recipientCount, bool slow, Date updatedAt)
    : id(std::move(id)),
      recordingId(std::move(recordingId)),
      meetingId(std::move(meetingId)),
      meetingName(clippedName(trimmed(meetingName))),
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
        if (!it->is_number_integer()) throw CoreJSON::DecodingError("recipientCount is not an integer");
        decoded.recipientCount = it->get<std::int64_t>();
    }
    decoded.slow = json.at("slow").get<bool>();
    decoded.updatedAt = decodeWholeSecondDate(json.at("updatedAt"));
    item = std::move(decoded);
}

}  // namespace kavrel
