/*
 * Turns raw answer bytes into JSON and then checks their shape, so that a body of the wrong form
 * reaches the caller as none or false; it also writes the list filter that goes the other way,
 * into a query.
 */
#include "KavrelCore/Team/BackendRows.hpp"

#include "KavrelCore/Support/CoreJSON.hpp"

namespace kavrel::BackendRows {

std::optional<nlohmann::json> parse(const std::vector<std::uint8_t>& body) {
    auto json = CoreJSON::parse(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    if (!json) return std::nullopt;
    return std::move(*json);
}

std::optional<std::vector<nlohmann::json>> objects(const std::vector<std::uint8_t>& body) {
    auto json = parse(body);
    if (!json || !json->is_array()) return std::nullopt;
    std::vector<nlohmann::json> rows;
    rows.reserve(json->size());
    for (auto& row : *json) {
        // One entry that is no object voids the whole list: [{"id":"a"}, 3] gives none, not one
        // row.
        if (!row.is_object()) return std::nullopt;
        rows.push_back(std::move(row));
    }
    return rows;
}

bool isEmptyArray(const std::vector<std::uint8_t>& body) {
    const auto json = parse(body);
    // A body that is not JSON gives false, so it does not pass for an empty answer.
    return json && json->is_array() && json->empty();
}

std::optional<std::string> text(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::string inList(const std::vector<std::string>& values) {
    // The values a and b"c give in.("a","b\"c"), and no values give in.().
    std::string out = "in.(";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ",";
        // Quoted, so a "," ")" or '"' inside a value cannot change the list.
        out += '"';
        for (const char c : values[i]) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + ")";
}

}  // namespace kavrel::BackendRows
