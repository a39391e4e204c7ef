#pragma once

#include "KavrelCore/Support/KeyValueStore.hpp"
#include "KavrelCore/Tips/TipsBackend.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel {

/// The dashboard tips: fetched from the backend, the last answer cached, the user's on/off
/// switch, and the choice of at most four tips in a window that rotates from a start drawn once
/// per run.
class TipsService {
public:
    static constexpr std::string_view cacheKey = "kavrey_tips_cache";
    static constexpr std::string_view enabledKey = "kavrey_tips_enabled";
    static constexpr int windowSize = 4;

    using EventHandler = std::function<void(const std::string&)>;

    TipsService(std::shared_ptr<TipsBackend> backend, std::shared_ptr<KeyValueStore> store);

    /// The stored switch; on when nothing is stored.
    bool tipsEnabled() const;
    void setTipsEnabled(bool enabled);

    /// The stored answer; none when nothing is stored or it does not decode.
    std::optional<TipsResponse> cachedResponse() const;

    /// The fresh answer (then cached), else the cached one, else none; one event line either
    /// way. Never fails. Blocks; call from a worker thread.
    std::optional<TipsResponse> loadTips();

    /// At most four tips sorted by `sortOrder` (stable): all of them when four or fewer, else
    /// four consecutive ones from `randomStart`, or from the start drawn once for this service,
    /// wrapping around the end.
    std::vector<DashboardTip> visibleTips(const TipsResponse& response, std::optional<int> randomStart = std::nullopt);

    /// Receives one line per load, on the loading thread.
    void setOnEvent(EventHandler handler);

private:
    std::shared_ptr<TipsBackend> backend_;
    std::shared_ptr<KeyValueStore> store_;
    mutable std::mutex lock_;
    std::optional<int> windowStart_;
    std::shared_ptr<const EventHandler> onEvent_;
};

}  // namespace kavrel
