/*
 * Keeps a usage list per template as JSON in the key-value store and ranks templates by it.
 * Tracking a use loads the list, changes or adds one entry and writes the whole list back, while
 * ranking loads the same list and matches it against the templates the caller offers. Both go
 * through loadEntries, which filters out expired entries in its result, so the stored list is
 * trimmed only when a use is tracked.
 */
#include "KavrelCore/Templates/TemplateRecentsStore.hpp"

#include "KavrelCore/Support/CoreJSON.hpp"

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

namespace kavrel {

TemplateRecentsStore::TemplateRecentsStore(std::shared_ptr<KeyValueStore> store, std::shared_ptr<Clock> clock)
    : store_(std::move(store)), clock_(std::move(clock)) {}

std::vector<TemplateRecentEntry> TemplateRecentsStore::loadEntries() const {
    const auto data = store_->dataForKey(storageKey);
    if (!data) return {};
    std::vector<TemplateRecentEntry> entries;
    try {
        const auto json = CoreJSON::parse(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
        if (!json) return {};
        entries = json->get<std::vector<TemplateRecentEntry>>();
    } catch (const std::exception&) {
        // Unreadable stored data counts as no entries; the next use starts a new list.
        return {};
    }
    const auto oldest = clock_->now() - secondsToDuration(maxAge);
    // An entry exactly maxAge old is kept.
    std::erase_if(entries, [&](const TemplateRecentEntry& entry) { return entry.lastUsed < oldest; });
    return entries;
}

void TemplateRecentsStore::trackUse(const std::optional<std::string>& templateId) {
    if (!templateId || templateId->empty()) return;
    // Because expired entries are already gone here, a template whose entry had expired starts
    // again at a count of 1.
    auto entries = loadEntries();
    const auto now = clock_->now();
    const auto existing = std::find_if(entries.begin(), entries.end(),
                                       [&](const TemplateRecentEntry& entry) { return entry.id == *templateId; });
    if (existing != entries.end()) {
        existing->count += 1;
        existing->lastUsed = now;
    } else {
        entries.push_back({*templateId, 1, now});
    }
    const auto text = CoreJSON::encode(nlohmann::json(entries));
    if (!text) {
        store_->setData(std::nullopt, storageKey);
        return;
    }
    store_->setData(std::vector<std::uint8_t>(text->begin(), text->end()), storageKey);
}

std::vector<PromptTemplate> TemplateRecentsStore::recents(const std::vector<PromptTemplate>& available,
                                                          int limit) const {
    std::map<std::string, const PromptTemplate*, std::less<>> byId;
    // The map holds pointers into the caller's vector, which stays unchanged for the whole call.
    for (const auto& item : available) byId.try_emplace(item.id, &item);  // a repeated id: the first one
    auto entries = loadEntries();
    // Counts of 3, 5 and 3 come out as 5, then the more recent 3, then the older one; full ties
    // keep their stored order.
    std::stable_sort(entries.begin(), entries.end(), [](const TemplateRecentEntry& a, const TemplateRecentEntry& b) {
        if (a.count != b.count) return a.count > b.count;
        return a.lastUsed > b.lastUsed;
    });
    std::vector<PromptTemplate> out;
    for (const auto& entry : entries) {
        // The limit counts matched templates, not entries, so a template that is no longer
        // available takes up no place. A limit of 0 or less gives an empty list.
        if (static_cast<int>(out.size()) >= limit) break;
        const auto found = byId.find(entry.id);
        if (found != byId.end()) out.push_back(*found->second);
    }
    return out;
}

void TemplateRecentsStore::clear() { store_->removeValue(storageKey); }

}  // namespace kavrel
