/*
 * Checks how the flag service moves between three sources: built-in defaults, the text cached in a
 * key-value store, and a backend. Each test builds a service on an in-memory store, with a
 * scripted backend or none, and compares the flags with the text left in the store. A service
 * reads the cache when it is built, so the text has to be stored before that. A successful refresh
 * replaces both flags and cache.
 */
#include "KavrelCore/Flags/FeatureFlagService.hpp"

#include "KavrelCore/Support/InMemoryKeyValueStore.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kavrel;

namespace {

// Gives the same answer until the test assigns another, which lets one service go through success
// and failure in turn. Without an assignment it succeeds with no flags.
class ScriptedFlagBackend final : public FeatureFlagBackend {
public:
    std::expected<std::map<std::string, bool>, APIError> answer = std::map<std::string, bool>{};
    int calls = 0;

    std::expected<std::map<std::string, bool>, APIError> fetchFlags() override {
        ++calls;
        return answer;
    }
};

void storeText(KeyValueStore& store, std::string_view text) {
    store.setData(std::vector<std::uint8_t>(text.begin(), text.end()), FeatureFlagService::cacheKey);
}

// A missing entry reads as empty text, which is what the first case of the defaults test compares
// with.
std::string storedText(const KeyValueStore& store) {
    const auto data = store.dataForKey(FeatureFlagService::cacheKey);
    return data ? std::string(data->begin(), data->end()) : std::string();
}

}  // namespace

TEST(FeatureFlagService, StartsFromDefaultsWhenTheCacheIsMissingOrUnreadable) {
    // In order: no cache at all, text that is not JSON, an object with one key, and one with all
    // five typed flags but no raw map. One missing key makes the whole cache unusable.
    for (const char* cached : {"", "not json", R"({"templateChooser":false})",
                               R"({"templateChooser":false,"meetingDetection":true,"calendarIntegration":false,"connectors":false,"wordAttachment":true})"}) {
        auto store = std::make_shared<InMemoryKeyValueStore>();
        if (*cached) storeText(*store, cached);
        FeatureFlagService service(nullptr, store);
        EXPECT_EQ(service.flags(), FeatureFlags::defaults()) << cached;
        EXPECT_EQ(storedText(*store), cached);  // never rewritten or removed at start
    }
}

TEST(FeatureFlagService, StartsFromTheCache) {
    auto store = std::make_shared<InMemoryKeyValueStore>();
    storeText(*store,
              R"({"calendarIntegration":true,"connectors":false,"meetingDetection":false,"raw":{"calendar_integration":true,"x":false},"templateChooser":true,"wordAttachment":true})");
    FeatureFlagService service(nullptr, store);
    EXPECT_TRUE(service.flags().calendarIntegration);
    EXPECT_FALSE(service.flags().meetingDetection);
    // Names are looked up in the raw map, and the second argument counts only for names not in it:
    // the stored false for x beats the fallback true, while unknown gets the fallback.
    EXPECT_FALSE(service.isEnabled("x", true));
    EXPECT_TRUE(service.isEnabled("calendar_integration", false));
    EXPECT_TRUE(service.isEnabled("unknown", true));
}

TEST(FeatureFlagService, WithoutBackendRefreshChangesNothing) {
    auto store = std::make_shared<InMemoryKeyValueStore>();
    FeatureFlagService service(nullptr, store);
    EXPECT_EQ(service.refresh(), FeatureFlags::defaults());
    EXPECT_FALSE(store->dataForKey(FeatureFlagService::cacheKey));
}

TEST(FeatureFlagService, RefreshReplacesFlagsAndCacheAndAFailureKeepsThem) {
    auto store = std::make_shared<InMemoryKeyValueStore>();
    auto backend = std::make_shared<ScriptedFlagBackend>();
    // The first name sets a typed field; the second has none and is reachable only through the raw
    // map.
    backend->answer = std::map<std::string, bool>{{"template_chooser", false}, {"new_thing", true}};
    FeatureFlagService service(backend, store);

    const auto fresh = service.refresh();
    EXPECT_FALSE(fresh.templateChooser);
    EXPECT_TRUE(fresh.meetingDetection);
    EXPECT_FALSE(fresh.calendarIntegration);
    EXPECT_FALSE(fresh.connectors);
    EXPECT_TRUE(fresh.wordAttachment);
    EXPECT_EQ(fresh.raw.size(), 2u);
    EXPECT_TRUE(service.isEnabled("new_thing", false));
    EXPECT_TRUE(service.isEnabled("templateChooser", true));  // typed fields are not consulted
    EXPECT_FALSE(service.isEnabled("template_chooser", true));
    EXPECT_EQ(service.flags(), fresh);
    const auto cache = storedText(*store);

    // A failed fetch keeps flags and cache.
    backend->answer = std::unexpected(APIError::network("offline"));
    // The caller gets the flags already held, not the error.
    EXPECT_EQ(service.refresh(), fresh);
    EXPECT_EQ(storedText(*store), cache);

    // A later refresh falls back to defaults for names it does not carry.
    backend->answer = std::map<std::string, bool>{{"connectors", true}};
    const auto later = service.refresh();
    // It was false after the first refresh, so each refresh starts from the defaults and not from
    // the flags before it.
    EXPECT_TRUE(later.templateChooser);
    EXPECT_TRUE(later.connectors);

    // The cache is what the next launch starts from.
    FeatureFlagService relaunched(nullptr, store);
    // This service has no backend, so equal flags can only have come from the store.
    EXPECT_EQ(relaunched.flags(), later);
}
