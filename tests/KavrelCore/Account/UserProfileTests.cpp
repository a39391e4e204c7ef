/*
 * Checks the user profile value by itself, without a network: the display name of its sign-in
 * provider, building it from a database row, and its JSON form. Rows use column names and forgive
 * missing or mistyped values, while the JSON form uses member names and insists on its provider
 * list.
 */
#include "KavrelCore/Account/UserProfile.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kavrel;

TEST(UserProfile, PrimaryProviderName) {
    const std::pair<const char*, const char*> cases[] = {
        {"google", "Google"},
        {"google-oauth2", "Google"},
        {"azure", "Microsoft"},
        {"microsoft", "Microsoft"},
        {"myaadtenant", "Microsoft"},
        {"okta", "Okta"},
        {"Google", "Google"},        // capitalised, not recognised
        {"MICROSOFT", "Microsoft"},  // likewise
        {"apple ID", "Apple Id"},
        {"élan", "Élan"},
    };
    for (const auto& [provider, expected] : cases) {
        // Google is listed second each time, so a result such as Okta shows that only the first
        // provider counts.
        UserProfile profile{"u1", "a@b.nl", {}, {}, {}, {}, {provider, "google"}};
        EXPECT_TRUE(profile.isOAuthAccount());
        EXPECT_EQ(profile.primaryOAuthProviderName(), expected) << provider;
    }
    const UserProfile none{"u1", "a@b.nl", {}, {}, {}, {}, {}};
    EXPECT_FALSE(none.isOAuthAccount());
    EXPECT_EQ(none.primaryOAuthProviderName(), std::nullopt);
}

TEST(UserProfile, RowColumnsFallBackToTheSession) {
    // A mistyped email is treated as absent and taken from the session, whereas the row's own
    // user_id u9 wins over u1.
    const auto row = nlohmann::json::parse(
        R"({"user_id":"u9","email":7,"full_name":"Anna de Vries","job_title":null,"company":"Acme","organization_id":"o1"})");
    const auto profile = UserProfile::fromRow(row, "u1", "session@example.com");
    EXPECT_EQ(profile, (UserProfile{"u9", "session@example.com", "Anna de Vries", std::nullopt, "Acme", "o1", {}}));
    EXPECT_EQ(UserProfile::fromRow(nlohmann::json::object(), "u1", "s@x.nl"),
              (UserProfile{"u1", "s@x.nl", {}, {}, {}, {}, {}}));
}

TEST(UserProfile, JsonUsesMemberNamesAndLeavesAbsentOut) {
    const UserProfile profile{"u1", "a@b.nl", "Anna", {}, {}, "o1", {"google"}};
    const nlohmann::json json = profile;
    // The library sorts object keys, so the text is stable and alphabetical; jobTitle and company
    // are left out, not written as null.
    EXPECT_EQ(json.dump(),
              R"({"email":"a@b.nl","fullName":"Anna","identityProviders":["google"],"organizationId":"o1","userId":"u1"})");
    EXPECT_EQ(json.get<UserProfile>(), profile);
    // The absent member here is the identityProviders list, which must be present even when empty.
    EXPECT_THROW(nlohmann::json::parse(R"({"userId":"u1","email":"a@b.nl"})").get<UserProfile>(), nlohmann::json::exception);
}
