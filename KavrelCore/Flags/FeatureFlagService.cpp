/*
 * Answers flag queries from a copy in memory, which starts as the cached flags and is replaced by
 * each successful refresh. A refresh fetches first, then swaps the copy under the lock, then
 * writes the cache that the next construction reads.
 */
#include "KavrelCore/Flags/FeatureFlagService.hpp"

#include "KavrelCore/Support/CoreJSON.hpp"

namespace kavrel {

namespace {

FeatureFlags readCache(const KeyValueStore& store) {
    const auto data = store.dataForKey(FeatureFlagService::cacheKey);
    if (!data) return FeatureFlags::defaults();
    const auto json = CoreJSON::parse(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    if (!json) return FeatureFlags::defaults();
    try {
        // A missing key or a value of the wrong type throws, and the whole cache then gives way to
        // the defaults.
        return json->get<FeatureFlags>();
    } catch (const std::exception&) {
        return FeatureFlags::defaults();
    }
}

}  // namespace

// The store must not be null, as it is read at once; store_ has to stay declared before current_,
// which is initialised from it.
FeatureFlagService::FeatureFlagService(std::shared_ptr<FeatureFlagBackend> backend,
                                       std::shared_ptr<KeyValueStore> store)
    : backend_(std::move(backend)), store_(std::move(store)), current_(readCache(*store_)) {}

FeatureFlags FeatureFlagService::flags() const {
    std::lock_guard guard(lock_);
    return current_;
}

bool FeatureFlagService::isEnabled(std::string_view name, bool defaultValue) const {
    std::lock_guard guard(lock_);
    // Only names the backend sent are in raw, so under the built-in defaults the caller's
    // defaultValue decides, not the typed fields.
    const auto it = current_.raw.find(std::string(name));
    return it != current_.raw.end() ? it->second : defaultValue;
}

FeatureFlags FeatureFlagService::refresh() {
    if (!backend_) return flags();
    // Fetched without the lock, so readers still get the old flags while this blocks.
    const auto fetched = backend_->fetchFlags();
    if (!fetched) return flags();

    const auto fresh = FeatureFlags::fromBackend(*fetched);
    {
        std::lock_guard guard(lock_);
        current_ = fresh;
    }
    if (const auto text = CoreJSON::encode(fresh)) {
        store_->setData(std::vector<std::uint8_t>(text->begin(), text->end()), cacheKey);
    }
    return fresh;
}

}  // namespace kavrel
