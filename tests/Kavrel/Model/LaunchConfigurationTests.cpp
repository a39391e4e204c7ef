/*
 * Checks how a property list and one environment variable decide what a launch runs on. Small
 * helpers turn plain values into both inputs; detectMode picks the backend mode from them, and
 * resolve combines that mode with the same list and a data home into the launch configuration. The
 * mode has to come first because resolve takes it as input, yet resolve can still choose the mock
 * services under the live mode. The last test makes the same two calls in a separate process to
 * see whether they load the HTTP library.
 */
#include "Kavrel/Model/LaunchConfiguration.hpp"
#include "KavrelCore/Networking/CurlLibrary.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <map>

using namespace kavrel;

namespace {

// The map is moved into the closure, so the returned lookup owns its values and can outlive the
// caller's map. A name that is not in the map gives nullopt rather than "", which keeps "unset"
// apart from "set but empty".
LaunchConfiguration::Lookup environmentOf(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const std::string& name) -> std::optional<std::string> {
        const auto found = values.find(name);
        if (found == values.end()) return std::nullopt;
        return found->second;
    };
}

// A nullopt leaves the entry out of the list, while "" stores an entry with an empty value; the
// tests below need both forms of absence.
PropertyList plistOf(std::optional<std::string> url, std::optional<std::string> key = "anon-key-1") {
    std::map<std::string, std::string> values;
    if (url) values["SUPABASE_URL"] = *url;
    if (key) values["SUPABASE_ANON_KEY"] = *key;
    return PropertyList(values);
}

// One row: the first three optionals are the input, the rest is expected. The mode and the service
// set are separate columns because they can differ: a forced live mode without an address and key
// still runs the mock services.
struct ModeCase {
    const char* name;
    std::optional<std::string> backendVariable;
    std::optional<std::string> url;
    std::optional<std::string> key;
    BackendMode mode;
    bool mockServices;
    std::string supabaseUrl;  ///< empty: the mock configuration's address
};

}  // namespace

TEST(LaunchConfiguration, ModeServiceSetAndAddressFollowTheTable) {
    // The variable counts only in its exact spelling. "Live" and "staging" are passed over and the
    // address and key decide, so the first of these rows, which has neither, ends in mock and the
    // second, which has both, ends in live.
    const ModeCase cases[] = {
        {"a full https address and a key", std::nullopt, "https://abc.supabase.co", "k", BackendMode::live, false,
         "https://abc.supabase.co"},
        {"a bare host is read as https", std::nullopt, "abc.supabase.co", "k", BackendMode::live, false,
         "https://abc.supabase.co"},
        {"an unfilled build setting counts as absent", std::nullopt, "$(SUPABASE_URL)", "k", BackendMode::mock, true, ""},
        {"an empty address counts as absent", std::nullopt, "", "k", BackendMode::mock, true, ""},
        {"no key", std::nullopt, "https://abc.supabase.co", std::nullopt, BackendMode::mock, true, ""},
        {"an unfilled key", std::nullopt, "https://abc.supabase.co", "$(SUPABASE_ANON_KEY)", BackendMode::mock, true,
         ""},
        {"plain http to a remote host is not configured", std::nullopt, "http://abc.supabase.co", "k",
         BackendMode::mock, true, ""},
        {"plain http on loopback is allowed", std::nullopt, "http://127.0.0.1:54321", "k", BackendMode::live, false,
         "http://127.0.0.1:54321"},
        {"another scheme is not configured", std::nullopt, "ftp://abc.supabase.co", "k", BackendMode::mock, true, ""},
        {"no host is not configured", std::nullopt, "https://", "k", BackendMode::mock, true, ""},
        {"a path alone is not configured", std::nullopt, "/rest/v1", "k", BackendMode::mock, true, ""},
        {"a host containing mock runs the mock services on the live configuration", std::nullopt,
         "https://mock-backend.example.com", "k", BackendMode::live, true, "https://mock-backend.example.com"},
        {"the host test is case-sensitive", std::nullopt, "https://MOCKUP.example.com", "k", BackendMode::live, false,
         "https://MOCKUP.example.com"},
        {"forced mock", "mock", "https://abc.supabase.co", "k", BackendMode::mock, true, ""},
        {"forced live without a configuration runs the mock services", "live", std::nullopt, std::nullopt,
         BackendMode::live, true, ""},
        {"forced live with a configuration", "live", "https://abc.supabase.co", "k", BackendMode::live, false,
         "https://abc.supabase.co"},
        {"another spelling of the variable is ignored", "Live", std::nullopt, std::nullopt, BackendMode::mock, true, ""},
        {"an unknown value is ignored", "staging", "https://abc.supabase.co", "k", BackendMode::live, false,
         "https://abc.supabase.co"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> variables;
        if (c.backendVariable) variables["KAVREL_BACKEND"] = *c.backendVariable;
        const auto plist = plistOf(c.url, c.key);
        // The detected mode, not the row's expected one, is handed to resolve, so the two calls
        // are tested as the chain a launch goes through.
        const auto mode = LaunchConfiguration::detectMode(plist, environmentOf(variables));
        EXPECT_EQ(mode, c.mode);
        const auto launch = LaunchConfiguration::resolve(mode, plist, "/home/u/.local/share");
        EXPECT_EQ(launch.mockServices, c.mockServices);
        EXPECT_EQ(launch.config.supabaseUrl(), c.supabaseUrl.empty() ? AppConfig::mock({}).supabaseUrl() : c.supabaseUrl);
        // The data folder and the secret item follow the service set in force.
        EXPECT_EQ(launch.dataFolder, c.mockServices ? std::filesystem::path("/home/u/.local/share/Kavrey/Mock")
                                                    : std::filesystem::path("/home/u/.local/share/Kavrey"));
        // Like the folder, the item name depends on the service set and not on the mode: "forced
        // live without a configuration" has the live mode but expects the ".mock" item, so mock
        // sessions stay apart from real ones.
        EXPECT_EQ(launch.sessionService, c.mockServices ? "com.kavrey.mac.session.mock" : "com.kavrey.mac.session");
        EXPECT_EQ(launch.config.applicationSupportDirectory(), launch.dataFolder);
    }
}

// An unfilled "$(...)" setting gives way to the default, here "ios" for the client type, while a
// filled one such as "kavrey-dev" is taken over.
TEST(LaunchConfiguration, LiveConfigurationValuesAndDefaults) {
    PropertyList plist({{"SUPABASE_URL", "https://abc.supabase.co/"},
                        {"SUPABASE_ANON_KEY", "anon"},
                        {"KAVREL_OAUTH_CLIENT_TYPE", "$(KAVREL_OAUTH_CLIENT_TYPE)"},
                        {"KAVREL_OAUTH_CALLBACK_SCHEME", "kavrey-dev"},
                        {"CFBundleShortVersionString", "2.3.1"},
                        {"CFBundleVersion", ""}});
    const auto launch = LaunchConfiguration::resolve(BackendMode::live, plist, "/d");
    EXPECT_EQ(launch.config.anonKey(), "anon");
    EXPECT_EQ(launch.config.platform(), "macos");
    EXPECT_EQ(launch.config.appVersion(), "2.3.1");
    EXPECT_EQ(launch.config.buildNumber(), "");  // read as it stands: empty stays empty
    EXPECT_EQ(launch.config.oauthClientType(), "ios");
    EXPECT_EQ(launch.config.urlScheme(), "kavrel-mac");
    EXPECT_EQ(launch.config.oauthCallbackScheme(), "kavrey-dev");
    EXPECT_EQ(launch.config.uploadMode(), "mac_audio_chunks");

    // The mock mode with an empty list shows the fallback values: nothing supplies a version or
    // build number, so "1.0.0" and "1" stand in.
    const auto mock = LaunchConfiguration::resolve(BackendMode::mock, PropertyList(), "/d");
    EXPECT_EQ(mock.config.appVersion(), "1.0.0");
    EXPECT_EQ(mock.config.buildNumber(), "1");
    EXPECT_EQ(mock.config.oauthCallbackScheme(), "kavrey");
    EXPECT_NE(mock.config.supabaseUrl().find("mock"), std::string::npos);
    // Only the length is pinned, so another key of 13 characters would pass as well.
    EXPECT_EQ(mock.config.anonKey().size(), 13u);
}

// The policy address is the feed address with its query dropped and its last path part replaced:
// ".../linux/feed.json?channel=beta" becomes ".../linux/update-policy.json". A feed without a path
// gets the policy file at the root.
TEST(LaunchConfiguration, UpdateFeedAndPolicyAddresses) {
    // A nullopt policy stands for two expectations: the feed itself is refused, and therefore no
    // policy address exists either.
    struct FeedCase {
        const char* feed;
        std::optional<std::string> policy;
    };
    const FeedCase cases[] = {
        {"https://updates.kavrey.nl/linux/feed.json", "https://updates.kavrey.nl/linux/update-policy.json"},
        {"https://updates.kavrey.nl/linux/feed.json?channel=beta", "https://updates.kavrey.nl/linux/update-policy.json"},
        {"https://updates.kavrey.nl", "https://updates.kavrey.nl/update-policy.json"},
        {"http://127.0.0.1:8080/feed.json", "http://127.0.0.1:8080/update-policy.json"},
        {"feed.json", std::nullopt},                              // no "://": no feed
        {"updates.kavrey.nl/feed.json", std::nullopt},            // no scheme, no feed
        {"http://updates.kavrey.nl/feed.json", std::nullopt},     // plain http elsewhere
        {"file:///etc/passwd", std::nullopt},
        {"$(KAVREL_UPDATE_FEED_URL)", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.feed);
        // The address and key are complete in each row, so the feed value is the only thing that
        // varies between them.
        PropertyList plist({{"SUPABASE_URL", "https://abc.supabase.co"},
                            {"SUPABASE_ANON_KEY", "k"},
                            {LaunchConfiguration::updateFeedKey, c.feed}});
        const auto live = LaunchConfiguration::resolve(BackendMode::live, plist, "/d");
        EXPECT_EQ(live.updatePolicyURL, c.policy);
        // The feed and its policy come and go together; one without the other fails here.
        EXPECT_EQ(live.updateFeedURL.has_value(), c.policy.has_value());
        // The mock services never read a policy from the network.
        EXPECT_EQ(LaunchConfiguration::resolve(BackendMode::mock, plist, "/d").updatePolicyURL, std::nullopt);
    }
}

TEST(LaunchConfiguration, AStartWithoutAConfiguredBackendNeverOpensTheHTTPStack) {
    // In a process of its own, which nothing has made open libcurl before.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code: 2 when a list did not lead to the mock mode and
    // services, 1 when libcurl was loaded, 0 when neither happened. RTLD_NOLOAD makes dlopen find
    // a library only if it is already in the process, so the probe cannot load it itself. _Exit
    // ends the child without running exit handlers or static destructors.
    EXPECT_EXIT(
        {
            bool mockEverywhere = true;
            for (const auto& plist : {plistOf(std::nullopt, std::nullopt), plistOf("$(SUPABASE_URL)", "$(SUPABASE_ANON_KEY)"),
                                      plistOf(std::nullopt, "anon-key-1"), plistOf("", "")}) {
                // The empty lookup keeps variables of the machine running the test from forcing a
                // mode.
                const BackendMode mode = LaunchConfiguration::detectMode(plist, environmentOf({}));
                const auto launch = LaunchConfiguration::resolve(mode, plist, "/tmp/kavrel-no-backend");
                // The flag can only fall, so a single list with another result is enough to end in
                // exit code 2.
                mockEverywhere = mockEverywhere && mode == BackendMode::mock && launch.mockServices;
            }
            const bool opened = dlopen(CurlLibrary::fileName, RTLD_LAZY | RTLD_NOLOAD) != nullptr;
            std::_Exit(!mockEverywhere ? 2 : opened ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}
