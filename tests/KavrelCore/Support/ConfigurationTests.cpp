/*
 * Checks the settings layer: the fixed mock configuration, raw property values that may still be
 * unfilled, and the parsing of backend addresses. The mock's own URL is run through the address
 * parser, so the mock has to stay acceptable to the same rules as a real setting. The property and
 * address tests are tables in which an absent expected value means that the input must be refused
 * or treated as missing.
 */
#include "KavrelCore/Support/AppConfig.hpp"
#include "KavrelCore/Networking/BackendAddress.hpp"
#include "KavrelCore/Support/EnterpriseContact.hpp"
#include "KavrelCore/Support/PropertyListValue.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace kavrel;

namespace {

// Only the URL varies, so two samples differ exactly when their URLs do, which the copy test
// relies on.
AppConfig sampleConfig(std::string url) {
    return AppConfig(std::move(url), "anon", "macos", "2.3.4", "57", "ios", "kavrel-mac", "kavrey",
                     "mac_audio_chunks", "/data/Kavrey");
}

}  // namespace

TEST(AppConfig, MockKeepsTheGivenFolderAndFixedValues) {
    // The empty root matters: it has to come back as an empty path and not be replaced by a
    // default folder.
    for (const char* root : {"/tmp/a", "/home/user/.local/share/Kavrey/Mock", ""}) {
        const AppConfig config = AppConfig::mock(root);
        EXPECT_EQ(config.applicationSupportDirectory(), std::filesystem::path(root));
        EXPECT_EQ(config.platform(), "macos");
        EXPECT_EQ(config.appVersion(), "1.0.0");
        EXPECT_EQ(config.buildNumber(), "1");
        EXPECT_EQ(config.oauthClientType(), "ios");
        EXPECT_EQ(config.urlScheme(), "kavrel-mac");
        EXPECT_EQ(config.oauthCallbackScheme(), "kavrey");
        EXPECT_EQ(config.uploadMode(), "mac_audio_chunks");
        EXPECT_EQ(config.anonKey().size(), 13u);
        // Finding no character outside this set means the mock key has only lowercase letters and
        // dashes.
        EXPECT_EQ(config.anonKey().find_first_not_of("abcdefghijklmnopqrstuvwxyz-"), std::string::npos);
        // A secure address on a host no real backend can have.
        const auto address = BackendAddress::parse(config.supabaseUrl());
        // An ASSERT because address is dereferenced below; a failure leaves the whole test,
        // including the remaining roots.
        ASSERT_TRUE(address.has_value());
        EXPECT_TRUE(config.supabaseUrl().starts_with("https://"));
        EXPECT_TRUE(address->host.ends_with(".invalid"));
    }
    EXPECT_EQ(AppConfig::mock("/x"), AppConfig::mock("/x"));
}

// The copy is taken before the original is reassigned and must keep the first URL, so a
// configuration handed out earlier does not change under its holder.
TEST(AppConfig, CopiesAreIndependentValues) {
    AppConfig owned = sampleConfig("https://one.example");
    const AppConfig handedOut = owned;
    EXPECT_EQ(handedOut, sampleConfig("https://one.example"));
    owned = sampleConfig("https://two.example");
    EXPECT_EQ(handedOut.supabaseUrl(), "https://one.example");
    EXPECT_NE(owned, handedOut);
}

TEST(EnterpriseContact, IsAnAddress) {
    EXPECT_NE(EnterpriseContact::email.find('@'), std::string_view::npos);
}

// A value counts as absent when it is missing, empty or starts with "$(". The closing bracket is
// not needed, as the bare "$(" row shows.
TEST(PropertyListValue, EmptyOrUnfilledPlaceholderCountsAsAbsent) {
    struct Case {
        std::optional<std::string> raw;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"$(SUPABASE_URL)", std::nullopt},
        {"$(", std::nullopt},
        {"https://x.supabase.co", "https://x.supabase.co"},
        {" $(X)", " $(X)"},  // only a leading placeholder is unfilled
        {"a$(X)", "a$(X)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PropertyListValue::present(c.raw), c.expected) << c.raw.value_or("<none>");
    }
    // valueOr applies the same rule as present and then falls back: the placeholder gives "ios",
    // while the real value "web" further down wins over the same fallback.
    EXPECT_EQ(PropertyListValue::valueOr(std::string("$(KAVREL_OAUTH_CLIENT_TYPE)"), "ios"), "ios");
    EXPECT_EQ(PropertyListValue::valueOr(std::nullopt, "1.0.0"), "1.0.0");
    EXPECT_EQ(PropertyListValue::valueOr(std::string("web"), "ios"), "web");
}

TEST(BackendAddress, AcceptsHttpsAndLoopbackHttpOnly) {
    using Problem = BackendAddress::Problem;
    struct Case {
        const char* text;
        std::optional<std::string> url;  // absent: rejected with `problem`
        // The host without its port; IPv6 brackets and the original letter case are kept.
        std::string host;
        Problem problem = Problem::unparseable;
    };
    // A lone trailing slash is dropped, but a real path such as /base/ keeps its slash. In
    // "localhost:54321" the part before the colon is a host and not a scheme, so https is added.
    // The loopback check must look at the whole host: localhost.evil.example and 127.0.0.1.nip.io
    // only begin like loopback names and are refused.
    const Case cases[] = {
        {"https://abc.supabase.co", "https://abc.supabase.co", "abc.supabase.co"},
        {"https://abc.supabase.co/", "https://abc.supabase.co", "abc.supabase.co"},
        {"abc.supabase.co", "https://abc.supabase.co", "abc.supabase.co"},  // no scheme: https
        {"localhost:54321", "https://localhost:54321", "localhost"},
        {"https://abc.supabase.co/base/", "https://abc.supabase.co/base/", "abc.supabase.co"},
        {"http://127.0.0.1:54321", "http://127.0.0.1:54321", "127.0.0.1"},
        {"http://127.200.3.4", "http://127.200.3.4", "127.200.3.4"},
        {"http://localhost:8080", "http://localhost:8080", "localhost"},
        {"http://LocalHost", "http://LocalHost", "LocalHost"},
        {"http://[::1]:9999", "http://[::1]:9999", "[::1]"},
        {"http://abc.supabase.co", std::nullopt, "", Problem::insecureHttp},
        {"http://128.0.0.1", std::nullopt, "", Problem::insecureHttp},
        {"http://10.0.0.1", std::nullopt, "", Problem::insecureHttp},
        {"http://localhost.evil.example", std::nullopt, "", Problem::insecureHttp},
        {"http://127.0.0.1.nip.io", std::nullopt, "", Problem::insecureHttp},
        {"http://[::2]", std::nullopt, "", Problem::insecureHttp},
        {"ftp://abc.supabase.co", std::nullopt, "", Problem::unsupportedScheme},
        {"wss://abc.supabase.co", std::nullopt, "", Problem::unsupportedScheme},
        {"", std::nullopt, "", Problem::unparseable},
        {"https://", std::nullopt, "", Problem::unparseable},
        {"https://exa mple.com", std::nullopt, "", Problem::unparseable},
    };
    for (const auto& c : cases) {
        const auto result = BackendAddress::parse(c.text);
        if (c.url) {
            // The streamed error() is evaluated only if the assertion fails, so it is not called
            // on a result that holds a value. The mirrored assertion in the other branch depends
            // on the same thing.
            ASSERT_TRUE(result.has_value()) << c.text << ": " << toString(result.error());
            EXPECT_EQ(result->url, *c.url) << c.text;
            EXPECT_EQ(result->host, c.host) << c.text;
        } else {
            ASSERT_FALSE(result.has_value()) << c.text << " gave " << result->url;
            EXPECT_EQ(result.error(), c.problem) << c.text;
        }
    }
}
