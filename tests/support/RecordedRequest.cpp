/*
 * Looks up headers and query items of a stored request by walking its pair lists, so a repeated
 * name yields the first match and a missing one nullopt.
 */
#include "tests/support/RecordedRequest.hpp"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

namespace kavrel::test {

namespace {

// The casts are needed because std::tolower is undefined for negative values, which bytes from 128
// up have where char is signed.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name)) return value;
    }
    return std::nullopt;
}

std::optional<std::string> RecordedRequest::queryValue(std::string_view name) const {
    for (const auto& [key, value] : query) {
        // Names match exactly here, unlike headers: "Select" does not find "select".
        if (key == name) return value;
    }
    return std::nullopt;
}

std::vector<std::string> RecordedRequest::queryNames() const {
    std::vector<std::string> names;
    for (const auto& item : query) names.push_back(item.first);
    return names;
}

bool RecordedRequest::hasBody() const {
    return header("Content-Length").has_value() || header("Transfer-Encoding").has_value();
}

nlohmann::json RecordedRequest::jsonBody() const { return nlohmann::json::parse(body); }

}  // namespace kavrel::test
