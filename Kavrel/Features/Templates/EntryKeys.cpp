/*
 * Turns list entries into unique text keys and finds a key's position again.
 */
#include "Kavrel/Features/Templates/EntryKeys.hpp"

#include <algorithm>
#include <map>

namespace kavrel::EntryKeys {

std::vector<std::string> of(const std::vector<std::vector<std::string>>& entries) {
    std::vector<std::string> keys;
    keys.reserve(entries.size());
    std::map<std::string, int> seen;
    for (const auto& parts : entries) {
        // Each part with its length before it, so no two different entries read the same.
        std::string key;
        // The parts "ab", "c" give "2:ab1:c", while "a", "bc" give "1:a2:bc"; plain joining would
        // make both "abc".
        for (const std::string& part : parts) key += std::to_string(part.size()) + ':' + part;
        // A new key counts from 0, so equal entries end in #1, #2 and so on, in list order.
        const int occurrence = ++seen[key];
        keys.push_back(key + '#' + std::to_string(occurrence));
    }
    return keys;
}

std::optional<std::size_t> find(const std::vector<std::string>& keys, const std::string& key) {
    const auto match = std::find(keys.begin(), keys.end(), key);
    if (match == keys.end()) return std::nullopt;
    return static_cast<std::size_t>(match - keys.begin());
}

}  // namespace kavrel::EntryKeys
