/*
 * Checks how text from the environment becomes mock backend settings. One table goes straight to
 * parseMappingDelay; the other tests pass fromEnvironment a lookup function, so the values come
 * from the test and not from the process environment.
 */
#include "KavrelCore/Mocks/MockBackendSettings.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace kavrel;

// Refused text gives 1.0, and no accepted row expects 1.0, so the two outcomes can't be confused.
TEST(MockBackendSettings, MappingDelayAcceptsOnlyFiniteNumbersFromZeroToAnHour) {
    const struct {
        std::optional<std::string_view> text;
        double expected;
    } cases[] = {
        {std::nullopt, 1.0}, {"", 1.0},        {"2.5", 2.5},     {"0", 0.0},       {"3600", 3600.0},
        {"+4", 4.0},         {"1e2", 100.0},   {"3600.5", 1.0},  {"-1", 1.0},      {"nan", 1.0},
        {"NaN", 1.0},        {"inf", 1.0},     {"-inf", 1.0},    {"1e400", 1.0},   {" 2", 1.0},
        {"2 ", 1.0},         {"2s", 1.0},      {"abc", 1.0},     {"+", 1.0},       {"+-2", 1.0},
        {"++2", 1.0},        {"0x10", 1.0},    {"1,5", 1.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MockBackendSettings::parseMappingDelay(c.text), c.expected) << (c.text ? *c.text : "<absent>");
    }
}

TEST(MockBackendSettings, DefaultsAreTheDemonstrationValues) {
    // This lookup answers "absent" for each name, which leaves all four settings on their
    // defaults.
    const auto settings = MockBackendSettings::fromEnvironment([](const std::string&) { return std::nullopt; });
    EXPECT_EQ(settings.mappingDelay, 1.0);
    EXPECT_EQ(settings.demoPassword, "rqxv8406");
    EXPECT_EQ(settings.demoAccessToken, "zulu-bravo-kite42");
    EXPECT_EQ(settings.demoRefreshToken, "lima-quartz-wave77");
}

TEST(MockBackendSettings, TheEnvironmentOverridesEachSettingAndEmptyCredentialsKeepTheirDefaults) {
    std::map<std::string, std::string> environment{
        {"KAVREL_MOCK_MAPPING_DELAY", "0.25"},
        {"KAVREL_MOCK_DEMO_PASSWORD", "another-secret"},
        {"KAVREL_MOCK_ACCESS_TOKEN", ""},
        {"KAVREL_MOCK_REFRESH_TOKEN", "refresh-2"},
    };
    // An empty string is a present value here, unlike nullopt. The access token entry uses that
    // difference: it is found but empty, and the default still wins.
    const auto settings = MockBackendSettings::fromEnvironment([&](const std::string& name) -> std::optional<std::string> {
        const auto found = environment.find(name);
        if (found == environment.end()) return std::nullopt;
        return found->second;
    });
    EXPECT_EQ(settings.mappingDelay, 0.25);
    EXPECT_EQ(settings.demoPassword, "another-secret");
    EXPECT_EQ(settings.demoAccessToken, "zulu-bravo-kite42");
    EXPECT_EQ(settings.demoRefreshToken, "refresh-2");

    // 1e9 is a valid finite number but exceeds 3600, so the result is the default 1.0 and not a
    // value clamped to 3600.
    environment["KAVREL_MOCK_MAPPING_DELAY"] = "1e9";
    EXPECT_EQ(MockBackendSettings::fromEnvironment([&](const std::string& name) -> std::optional<std::string> {
                  const auto found = environment.find(name);
                  if (found == environment.end()) return std::nullopt;
                  return found->second;
              }).mappingDelay,
              1.0);
}
