#pragma once

#include "KavrelCore/Support/Clock.hpp"
#include "KavrelCore/Support/KeyValueStore.hpp"
#include "KavrelCore/Templates/PromptTemplate.hpp"
#include "KavrelCore/Templates/TemplateRecentEntry.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel {

/// How often and how recently each template was used on this machine. Keeps nothing in memory:
/// every call reads (and `trackUse` writes) the list in the key-value store. Takes no lock of its
/// own; two uses at the same moment may count as one.
class TemplateRecentsStore {
public:
    static constexpr std::string_view storageKey = "kavrey:template_recents:v1";
    /// 90 days: older entries no longer count.
    static constexpr double maxAge = 7'776'000.0;
    /// How many recents the chooser asks for.
    static constexpr int maxVisible = 5;
    /// How many recents the chooser shows.
    static constexpr int sheetMaxVisible = 3;

    TemplateRecentsStore(std::shared_ptr<KeyValueStore> store, std::shared_ptr<Clock> clock);

    /// Counts one use now; an absent or empty id does nothing. Expired entries are dropped.
    void trackUse(const std::optional<std::string>& templateId);
    /// The recently used templates among `available`, most used first (then most recent),
    /// at most `limit`.
    std::vector<PromptTemplate> recents(const std::vector<PromptTemplate>& available, int limit) const;
    void clear();

private:
    std::vector<TemplateRecentEntry> loadEntries() const;

    std::shared_ptr<KeyValueStore> store_;
    std::shared_ptr<Clock> clock_;
};

}  // namespace kavrel
