/*
 * Turns a stored text value into a list of names and back. Reading tries a JSON list first and
 * falls back to splitting at commas, while writing always produces JSON, so stored text in the
 * older form changes over at the next add. Nothing is cached: every call goes to the store.
 */
#include "Kavrel/Native/MutedApps.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace kavrel::MutedApps {

namespace {

std::string trimmed(std::string_view piece) {
    const auto first = piece.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = piece.find_last_not_of(" \t");
    // Both positions are inclusive, hence the + 1: " A B " has first 1 and last 3, so three
    // characters are kept.
    return std::string(piece.substr(first, last - first + 1));
}

/// The older form: names joined by ", ".
std::vector<std::string> readJoined(std::string_view text) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto comma = text.find(',', start);
        const auto end = comma == std::string_view::npos ? text.size() : comma;
        if (auto name = trimmed(text.substr(start, end - start)); !name.empty()) {
            names.push_back(std::move(name));
        }
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    return names;
}

}  // namespace

std::vector<std::string> read(const KeyValueStore& store) {
    const auto text = store.stringForKey(key);
    if (!text) {
        return {};
    }
    if (text->starts_with('[')) {
        // Parsing without exceptions gives a discarded value on bad input, which is no array.
        // Older text such as "[Beta] Notes, Mail" therefore drops to readJoined and gives two
        // names.
        const auto parsed = nlohmann::json::parse(*text, nullptr, false);
        if (parsed.is_array() && std::all_of(parsed.begin(), parsed.end(), [](const auto& v) { return v.is_string(); })) {
            std::vector<std::string> names;
            for (const auto& value : parsed) {
                if (auto name = value.template get<std::string>(); !name.empty()) {
                    names.push_back(std::move(name));
                }
            }
            return names;
        }
    }
    return readJoined(*text);
}

void write(KeyValueStore& store, const std::vector<std::string>& names) {
    store.setString(nlohmann::json(names).dump(), key);
}

void add(KeyValueStore& store, const std::string& name) {
    auto names = read(store);
    if (std::find(names.begin(), names.end(), name) == names.end()) {
        names.push_back(name);
    }
    write(store, names);
}

}  // namespace kavrel::MutedApps
