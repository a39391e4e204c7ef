/*
 * Reads and writes two lists, speaker names and recipient addresses, as JSON text in the key-value
 * store. Both getters go through read, and both save calls go through merge, which reads the
 * stored list, moves the given values to its front and writes it back. No list is kept in memory,
 * so each call goes to the store.
 */
#include "KavrelCore/Contacts/RecentsStore.hpp"

#include "KavrelCore/Support/UnicodeText.hpp"
#include "KavrelCore/Support/CoreJSON.hpp"

#include <algorithm>

namespace kavrel {

RecentsStore::RecentsStore(std::shared_ptr<KeyValueStore> store) : store_(std::move(store)) {}

std::vector<std::string> RecentsStore::recentSpeakers() const {
    return read(speakersKey);
}

std::vector<std::string> RecentsStore::recentRecipients() const {
    return read(recipientsKey);
}

void RecentsStore::saveSpeakers(const std::vector<std::string>& names) {
    merge(speakersKey, names, Kind::speakers);
}

void RecentsStore::saveRecipients(const std::vector<std::string>& emails) {
    merge(recipientsKey, emails, Kind::recipients);
}

void RecentsStore::clear() {
    store_->removeValue(speakersKey);
    store_->removeValue(recipientsKey);
}

// Absent data, text that is not JSON and JSON that is not a list of strings all read as an empty
// list, so the next merge starts afresh over them.
std::vector<std::string> RecentsStore::read(std::string_view key) const {
    const auto data = store_->dataForKey(key);
    if (!data) return {};
    const auto json = CoreJSON::parse(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    if (!json) return {};
    try {
        return json->get<std::vector<std::string>>();
    } catch (const std::exception&) {
        return {};
    }
}

void RecentsStore::merge(std::string_view key, const std::vector<std::string>& values, Kind kind) {
    const auto normalise = [kind](std::string_view value) {
        return kind == Kind::speakers ? UnicodeText::trimmed(value, UnicodeText::TrimSet::whitespace)
                                      : UnicodeText::lowercased(UnicodeText::trimmed(value));
    };

    auto list = read(key);
    // Values go to the front one by one, so the last given ends up first: saving A, B over [C]
    // gives [B, A, C].
    for (const auto& given : values) {
        auto value = normalise(given);
        if (value.empty()) continue;
        const auto folded = UnicodeText::lowercased(value);
        // Stored entries are normalised as well, so a match ignores case and the new spelling
        // replaces the old: "ANNA" takes the place of "Anna".
        std::erase_if(list, [&](const std::string& entry) { return UnicodeText::lowercased(normalise(entry)) == folded; });
        list.insert(list.begin(), std::move(value));
    }
    // The oldest entries are at the tail, so those are cut.
    if (list.size() > maxEntries) list.resize(maxEntries);

    if (const auto text = CoreJSON::encode(list)) {
        store_->setData(std::vector<std::uint8_t>(text->begin(), text->end()), key);
    }
}

}  // namespace kavrel
