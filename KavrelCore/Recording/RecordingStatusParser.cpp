/*
 * Extracts one processing status from a reply that may be a row, a list of rows, or rows wrapped
 * in objects or in JSON text. `parse` reads the text, `normalize` flattens it to row objects, and
 * `parseRow` turns each into a status or drops it. Of the statuses left, the one with the highest
 * rank is returned. Members that are missing or of the wrong type yield nothing instead of failing
 * the reply.
 */
#include "KavrelCore/Recording/RecordingStatusParser.hpp"

#include "KavrelCore/Support/UnicodeText.hpp"
#include "KavrelCore/Support/CoreJSON.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>


namespace kavrel::RecordingStatusParser {

namespace {

using nlohmann::json;

// Bare values such as `5` are refused, so a string counts as nested JSON only when it holds an
// array or an object.
std::optional<json> parseContainer(std::string_view text) {
    auto value = CoreJSON::parse(text);
    if (!value || !(value->is_array() || value->is_object())) return std::nullopt;
    return std::move(*value);
}

// The row objects of a reply, in reply order (copies: rows are small). Each text that holds
// JSON of its own is parsed again, so the walk counts its depth across them: no reply can nest
// deeper than one parse allows.
std::vector<json> normalize(const json& value, int depth = 0) {
    std::vector<json> rows;
    // `depth` is passed by value and so counts the levels along one path, not the siblings. A
    // branch that is too deep gives no rows, while its neighbours keep theirs.
    if (++depth > CoreJSON::maxDepth) return rows;
    if (value.is_string()) {
        if (auto inner = parseContainer(value.get_ref<const std::string&>())) return normalize(*inner, depth);
        return rows;
    }
    if (value.is_array()) {
        for (const auto& element : value) {
            auto found = normalize(element, depth);
            rows.insert(rows.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
        }
        return rows;
    }
    if (value.is_object()) {
        // One of these keys makes the object a row, and the walk does not look inside it any
        // further.
        if (value.contains("phase") || value.contains("delivered_at") || value.contains("automation_confirmed_at")) {
            rows.push_back(value);
            return rows;
        }
        // The first wrapper that yields rows wins. In {"status": "ok", "data": [{"phase":
        // "sent"}]} the text "ok" yields none, so the search goes on to "data".
        for (const char* key : {"status", "data", "result"}) {
            const auto it = value.find(key);
            if (it == value.end()) continue;
            auto found = normalize(*it, depth);
            if (!found.empty()) return found;
        }
    }
    return rows;
}

std::optional<Date> isoDate(const json* value) {
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return CoreJSON::parseDate(value->get_ref<const std::string&>());
}

// The pointer leads into `row` and is valid only while that lives unchanged. Null means a missing
// key; a JSON null comes back as a value.
const json* member(const json& row, const char* key) {
    const auto it = row.find(key);
    return it == row.end() ? nullptr : &*it;
}

std::optional<RecordingStatusPhase> phaseFrom(const json* value) {
    if (value == nullptr || !value->is_string()) return std::nullopt;
    // With the trimming and the lower-casing below, " Emailed " reads as `delivered`.
    std::string word = UnicodeText::trimmed(value->get_ref<const std::string&>(), UnicodeText::TrimSet::whitespace);
    // The words are ASCII; lower-casing other letters cannot make a match.
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    });
    if (word == "recording") return RecordingStatusPhase::recording;
    if (word == "processing" || word == "transcribing") return RecordingStatusPhase::transcribing;
    if (word == "completed" || word == "emailing" || word == "generating") return RecordingStatusPhase::generating;
    if (word == "delivered" || word == "emailed" || word == "sent") return RecordingStatusPhase::delivered;
    if (word == "failed" || word == "permanent_failed") return RecordingStatusPhase::failed;
    return std::nullopt;
}

std::optional<std::int64_t> countFrom(const json* value) {
    if (value == nullptr || !value->is_number()) return std::nullopt;
    std::int64_t count = 0;
    if (value->is_number_unsigned()) {
        const auto raw = value->get<std::uint64_t>();
        // A count too large for the signed type is held to its maximum instead of wrapping to a
        // negative number.
        count = raw > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                    ? std::numeric_limits<std::int64_t>::max()
                    : static_cast<std::int64_t>(raw);
    } else if (value->is_number_integer()) {
        count = value->get<std::int64_t>();
    } else {
        const double raw = std::trunc(value->get<double>());
        // Casting a double outside the target's range is undefined. The bound lies just below 2^63
        // (about 9.223e18), so the cast further down stays in range.
        if (raw >= 9.2e18) {
            count = std::numeric_limits<std::int64_t>::max();
        } else if (raw <= -9.2e18) {
            count = 0;
        } else {
            count = static_cast<std::int64_t>(raw);
        }
    }
    // Negative counts become 0: -2.7 is cut to -2 above and ends as 0, while 12.9 gives 12.
    return std::max<std::int64_t>(count, 0);
}

std::optional<RecordingStatus> parseRow(const json& row) {
    // The keys are tried in turn until one holds a readable date, so an unreadable "delivered_at"
    // does not hide a good one after it.
    auto deliveredAt = isoDate(member(row, "delivered_at"));
    if (!deliveredAt) deliveredAt = isoDate(member(row, "deliveredAt"));
    if (!deliveredAt) deliveredAt = isoDate(member(row, "automation_confirmed_at"));

    auto phase = phaseFrom(member(row, "phase"));
    // A delivery date outweighs the word: a row with "failed" and a readable date counts as
    // delivered. Without a date, a row whose word is unknown is dropped.
    if (deliveredAt) {
        phase = RecordingStatusPhase::delivered;
    } else if (!phase) {
        return std::nullopt;
    }

    // The second spelling is used only when the first key is absent. A null under
    // "recipient_count" ends the search and gives no count.
    const json* count = member(row, "recipient_count");
    if (count == nullptr) count = member(row, "recipientCount");

    const json* slow = member(row, "slow");
    return RecordingStatus{*phase, deliveredAt, countFrom(count), slow != nullptr && slow->is_boolean() && slow->get<bool>()};
}

}  // namespace

std::optional<RecordingStatus> parse(std::string_view reply) {
    auto value = parseContainer(reply);
    if (!value) return std::nullopt;
    std::vector<RecordingStatus> statuses;
    for (const json& row : normalize(*value)) {
        if (auto status = parseRow(row)) statuses.push_back(*status);
    }
    if (statuses.empty()) return std::nullopt;
    // Puts the highest rank first. The sort is stable, so among equal ranks the row that came
    // first in the reply is returned.
    std::stable_sort(statuses.begin(), statuses.end(),
                     [](const RecordingStatus& a, const RecordingStatus& b) { return rank(a.phase) > rank(b.phase); });
    return statuses.front();
}

}  // namespace kavrel::RecordingStatusParser
