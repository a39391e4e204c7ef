/*
 * Pins the three ways a set of flags comes about: from defaults, from a backend's map of names,
 * and from its JSON cache form. Backend names use underscores while the cache uses the member
 * names, and the tests keep the two apart.
 */
#include "KavrelCore/Flags/FeatureFlags.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kavrel;

TEST(FeatureFlags, Defaults) {
    const auto flags = FeatureFlags::defaults();
    EXPECT_TRUE(flags.templateChooser);
    EXPECT_TRUE(flags.meetingDetection);
    EXPECT_FALSE(flags.calendarIntegration);
    EXPECT_FALSE(flags.connectors);
    EXPECT_TRUE(flags.wordAttachment);
    EXPECT_TRUE(flags.raw.empty());
}

TEST(FeatureFlags, BackendNamesOverrideDefaultsAndRawKeepsEverything) {
    const auto flags = FeatureFlags::fromBackend({{"template_chooser", false}, {"connectors", true}, {"beta_x", true}});
    EXPECT_FALSE(flags.templateChooser);
    EXPECT_TRUE(flags.connectors);
    EXPECT_TRUE(flags.meetingDetection);
    EXPECT_FALSE(flags.calendarIntegration);
    EXPECT_TRUE(flags.wordAttachment);
    EXPECT_EQ(flags.raw.size(), 3u);
    // Member names are not backend names.
    EXPECT_TRUE(FeatureFlags::fromBackend({{"templateChooser", false}}).templateChooser);
}

TEST(FeatureFlags, CacheFormRoundTripsAndNeedsEveryKey) {
    // One known name and one unknown, so the JSON below shows a changed typed field and a raw
    // entry without one.
    const auto flags = FeatureFlags::fromBackend({{"word_attachment", false}, {"x", true}});
    const nlohmann::json json = flags;
    // The exact text can be compared because nlohmann::json keeps object keys sorted.
    EXPECT_EQ(json.dump(),
              R"({"calendarIntegration":false,"connectors":false,"meetingDetection":true,"raw":{"word_attachment":false,"x":true},"templateChooser":true,"wordAttachment":false})");
    EXPECT_EQ(json.get<FeatureFlags>(), flags);

    // Each copy below spoils one part of a form that was just read back successfully, so the
    // exception can only come from that part.
    auto withoutRaw = json;
    withoutRaw.erase("raw");
    EXPECT_THROW(withoutRaw.get<FeatureFlags>(), nlohmann::json::exception);
    auto numberFlag = json;
    // A number is not taken for a boolean, not even 1.
    numberFlag["connectors"] = 1;
    EXPECT_THROW(numberFlag.get<FeatureFlags>(), nlohmann::json::exception);
    auto listRaw = json;
    // A list of pairs carries the same data, but raw has to be an object.
    listRaw["raw"] = nlohmann::json::parse(R"([["x", true]])");
    EXPECT_THROW(listRaw.get<FeatureFlags>(), nlohmann::json::exception);
}
