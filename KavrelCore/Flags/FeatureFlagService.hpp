#pragma once

#include "KavrelCore/Flags/FeatureFlagBackend.hpp"
#include "KavrelCore/Flags/FeatureFlags.hpp"
#include "KavrelCore/Support/KeyValueStore.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace kavrel {

/// Holds the feature flags in force: the last refresh, cached in the key-value store, or the
/// built-in defaults. Without a backend the cached or default flags stay in force.
class FeatureFlagService {
public:
    static constexpr std::string_view cacheKey = "kavrel_feature_flags_cache";

    /// `backend` may be null. Reads the cache; never writes it.
    FeatureFlagService(std::shared_ptr<FeatureFlagBackend> backend, std::shared_ptr<KeyValueStore> store);

    FeatureFlags flags() const;

    /// The value the last refresh gave under exactly this backend name, else `defaultValue`.
    bool isEnabled(std::string_view name, bool defaultValue) const;

    /// Fetches, stores and returns new flags; on failure (or without a backend) the flags in
    /// force, unchanged. Blocks; call from a worker thread.
    FeatureFlags refresh();

private:
    std::shared_ptr<FeatureFlagBackend> backend_;
    std::shared_ptr<KeyValueStore> store_;
    mutable std::mutex lock_;
    FeatureFlags current_;
};

}  // namespace kavrel
