/*
 * Pins down the plain data types behind signing in: when a session counts as expired, what its
 * JSON looks like, and how the enums translate to and from raw strings and labels. No clock,
 * network or store is involved; the expiry checks get a fixed moment, and tests that need a full
 * session build a fresh one with sampleSession and alter only their own copy. The JSON tests go
 * both ways, because a written session has to be readable again while broken input must throw. The
 * enum tests run over the lists of all values, so a value added to a list is checked for its round
 * trip without further work.
 */
#include "KavrelCore/Auth/AuthModels.hpp"
#include "KavrelCore/Support/CoreJSON.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>

using namespace kavrel;
using namespace std::chrono_literals;

namespace {

const Date noon = Date{} + std::chrono::seconds(1'700'000'000);

// The expiry ends in .5 to show that fractions of a second survive in JSON, while the creation
// date is a whole second because dates are written without their fraction.
AuthSession sampleSession() {
    return AuthSession{"access-1", "refresh-1", 1'700'003'600.5,
                       AuthUser{"user-1", "ada@example.com", "sales", Date{} + std::chrono::seconds(1'600'000'000)}};
}

}  // namespace

// The margin is inclusive: with exactly 30 seconds left the session already counts as expired, and
// with 30.001 it does not. The moment is passed to isExpired, so the outcome does not depend on
// when the tests run.
TEST(AuthSession, CountsAsExpiredFromThirtySecondsBeforeItsExpiry) {
    struct Case {
        double secondsLeft;
        bool expired;
    };
    for (const Case& c : {Case{30.0, true}, Case{30.001, false}, Case{29.0, true}, Case{-5.0, true}, Case{31.0, false}}) {
        AuthSession session = sampleSession();
        session.expiresAt = secondsSince1970(noon) + c.secondsLeft;
        EXPECT_EQ(session.isExpired(noon), c.expired) << c.secondsLeft;
    }
}

// The comparison is on the text itself, so renaming a key, changing the order or writing the date
// differently fails here even if reading still works. The creation date of 1,600,000,000 seconds
// has to appear as 2020-09-13T12:26:40Z.
TEST(AuthSession, JSONHasTheStoredItemsKeysInSortedOrder) {
    const auto text = CoreJSON::encode(nlohmann::json(sampleSession()));
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              R"({"accessToken":"access-1","expiresAt":1700003600.5,"refreshToken":"refresh-1",)"
              R"("user":{"createdAt":"2020-09-13T12:26:40Z","email":"ada@example.com","id":"user-1","workProfile":"sales"}})");
}

TEST(AuthSession, ReadsBackWithOrWithoutTheOptionalUserFields) {
    const AuthSession session = sampleSession();
    EXPECT_EQ(nlohmann::json(session).get<AuthSession>(), session);

    // A null workProfile and an absent createdAt both read as no value, the unknown key "other" is
    // ignored, and the whole number 12 is accepted for an expiry held as a double.
    const auto bare = nlohmann::json::parse(
        R"({"accessToken":"a","refreshToken":"r","expiresAt":12,"user":{"id":"u","email":"e","workProfile":null},"other":1})");
    const auto read = bare.get<AuthSession>();
    EXPECT_EQ(read.user.workProfile, std::nullopt);
    EXPECT_EQ(read.user.createdAt, std::nullopt);
    EXPECT_EQ(read.expiresAt, 12.0);

    const auto fractional = nlohmann::json::parse(
        R"({"accessToken":"a","refreshToken":"r","expiresAt":12,"user":{"id":"u","email":"e","createdAt":"2024-01-02T03:04:05.678Z"}})");
    EXPECT_EQ(fractional.get<AuthSession>().user.createdAt,
              CoreJSON::parseDate("2024-01-02T03:04:05.678Z"));
}

// Reading keeps the milliseconds but writing cuts them off: 05.678 comes back as 05, not rounded
// up to 06. A session with a fractional creation date is therefore not equal to itself after a
// round trip, which matters to code that compares a stored session with one in memory.
TEST(AuthSession, AWriteDropsTheFractionOfTheCreationDate) {
    AuthSession session = sampleSession();
    session.user.createdAt = *CoreJSON::parseDate("2024-01-02T03:04:05.678Z");
    const auto read = nlohmann::json(session).get<AuthSession>();
    EXPECT_NE(read, session);
    EXPECT_EQ(read.user.createdAt, CoreJSON::parseDate("2024-01-02T03:04:05Z"));
}

TEST(AuthSession, AMissingOrMistypedRequiredKeyMakesItUnreadable) {
    // In order: no refreshToken, an expiry as text, an expiry as a boolean, no user, a user
    // without an id, and a creation date that cannot be parsed. The last shows that an optional
    // field may be absent but not malformed.
    for (const char* text : {
             R"({"accessToken":"a","expiresAt":1,"user":{"id":"u","email":"e"}})",
             R"({"accessToken":"a","refreshToken":"r","expiresAt":"1","user":{"id":"u","email":"e"}})",
             R"({"accessToken":"a","refreshToken":"r","expiresAt":true,"user":{"id":"u","email":"e"}})",
             R"({"accessToken":"a","refreshToken":"r","expiresAt":1})",
             R"({"accessToken":"a","refreshToken":"r","expiresAt":1,"user":{"email":"e"}})",
             R"({"accessToken":"a","refreshToken":"r","expiresAt":1,"user":{"id":"u","email":"e","createdAt":"gisteren"}})",
         }) {
        EXPECT_ANY_THROW(nlohmann::json::parse(text).get<AuthSession>()) << text;
    }
}

// Matching is case sensitive, and the label is not the raw value: "SSO" is what sso displays, yet
// it does not read back as sso. An unmatched string gives no value from the lookup but throws when
// read from JSON.
TEST(OAuthProvider, MatchesOnlyItsExactRawValues) {
    EXPECT_EQ(oauthProviderFromRawValue("google"), OAuthProvider::google);
    EXPECT_EQ(oauthProviderFromRawValue("microsoft"), OAuthProvider::microsoft);
    EXPECT_EQ(oauthProviderFromRawValue("sso"), OAuthProvider::sso);
    EXPECT_EQ(oauthProviderFromRawValue("Google"), std::nullopt);
    EXPECT_EQ(oauthProviderFromRawValue("SSO"), std::nullopt);
    EXPECT_EQ(displayName(OAuthProvider::sso), "SSO");
    EXPECT_EQ(nlohmann::json(OAuthProvider::microsoft), "microsoft");
    EXPECT_ANY_THROW(nlohmann::json("Google").get<OAuthProvider>());
}

// Two lookups differ on purpose here: oauthErrorCodeFromRaw turns absent, empty or unlisted text
// into unknown, while oauthErrorCodeFromRawValue reports no match and the JSON reader throws.
TEST(OAuthErrorCode, BackendCodesThatAreNotListedReadAsUnknown) {
    EXPECT_EQ(oauthErrorCodeFromRaw("invalid_state"), OAuthErrorCode::invalidState);
    EXPECT_EQ(oauthErrorCodeFromRaw(std::nullopt), OAuthErrorCode::unknown);
    EXPECT_EQ(oauthErrorCodeFromRaw(""), OAuthErrorCode::unknown);
    EXPECT_EQ(oauthErrorCodeFromRaw("Invalid_state"), OAuthErrorCode::unknown);
    EXPECT_EQ(oauthErrorCodeFromRaw("INVALID_STATE"), OAuthErrorCode::unknown);
    EXPECT_EQ(oauthErrorCodeFromRawValue("nope"), std::nullopt);
    EXPECT_ANY_THROW(nlohmann::json("nope").get<OAuthErrorCode>());
    for (OAuthErrorCode code : allOAuthErrorCodes) {
        EXPECT_EQ(oauthErrorCodeFromRawValue(rawValue(code)), code);
        EXPECT_EQ(nlohmann::json(code).get<OAuthErrorCode>(), code);
    }
    EXPECT_EQ(rawValue(OAuthErrorCode::accountExistsOtherProvider), "account_exists_other_provider");
}

TEST(OAuthOutcome, ErrorsDifferingOnlyInTheExistingProviderAreNotEqual) {
    const OAuthOutcome a{OAuthOutcome::Error{OAuthErrorCode::accountExistsOtherProvider, "bestaat al", "google"}};
    const OAuthOutcome b{OAuthOutcome::Error{OAuthErrorCode::accountExistsOtherProvider, "bestaat al", std::nullopt}};
    EXPECT_NE(a, b);
    EXPECT_EQ(a, a);
    // Neither of these alternatives is given any data, so they can differ only by which one is
    // held.
    EXPECT_NE(OAuthOutcome{OAuthOutcome::LinkSuccess{}}, OAuthOutcome{OAuthOutcome::Cancelled{}});
    // as returns a pointer that is null for another alternative, so the assertion has to stop the
    // test before the next line dereferences it.
    ASSERT_NE(a.as<OAuthOutcome::Error>(), nullptr);
    EXPECT_EQ(a.as<OAuthOutcome::Error>()->existingProvider, "google");
}

TEST(ReferralOption, RawValuesAreNotTheCaseNames) {
    EXPECT_EQ(referralOptionFromRawValue("aiSearch"), std::nullopt);
    EXPECT_EQ(referralOptionFromRawValue("socialMedia"), std::nullopt);
    EXPECT_EQ(referralOptionFromRawValue("receivedNotes"), std::nullopt);
    EXPECT_EQ(referralOptionFromRawValue("ai_search"), ReferralOption::aiSearch);
    EXPECT_EQ(dutchLabel(ReferralOption::receivedNotes), "Ik ontving notulen van iemand");
    for (ReferralOption option : allReferralOptions) {
        EXPECT_EQ(referralOptionFromRawValue(rawValue(option)), option);
    }
}

// Joining the groups must give back the full list in the same order, which rules out a missing,
// repeated or moved option. The sizes add up to 2 + 6 + 4 + 1 = 13, so a new option needs its
// group size changed here too.
TEST(ReferralOption, GroupsHoldEveryOptionOnceInListOrder) {
    const auto& groups = groupedReferralOptions();
    ASSERT_EQ(groups.size(), 4u);
    const std::vector<std::pair<std::string, std::size_t>> expected{
        {"Persoonlijk", 2}, {"Online", 6}, {"Media", 4}, {"Anders", 1}};
    std::vector<ReferralOption> flattened;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        EXPECT_EQ(groups[i].category, expected[i].first);
        EXPECT_EQ(groups[i].options.size(), expected[i].second);
        flattened.insert(flattened.end(), groups[i].options.begin(), groups[i].options.end());
    }
    EXPECT_EQ(flattened, std::vector<ReferralOption>(allReferralOptions.begin(), allReferralOptions.end()));
    // Equal addresses show that repeated calls return the same object instead of building the
    // groups again.
    EXPECT_EQ(&groupedReferralOptions(), &groups);
}

TEST(FitOption, KeepsItsDutchTextsExactly) {
    // The two escaped bytes are the UTF-8 form of ë, which is why the size below is one more than
    // the number of characters.
    EXPECT_EQ(dutchSub(FitOption::zorg), "Pati\xC3\xAB" "ntgesprekken, intercollegiaal");
    EXPECT_EQ(dutchSub(FitOption::zorg).size(), 35u);  // 34 characters, one of them two bytes
    EXPECT_EQ(dutchLabel(FitOption::recruitment), "HR & recruitment");
    EXPECT_EQ(fitOptionFromRawValue("bouw"), FitOption::bouw);
    EXPECT_EQ(fitOptionFromRawValue("Bouw"), std::nullopt);
    EXPECT_EQ(rawValue(FitOption::other), rawValue(ReferralOption::other));
    EXPECT_EQ(dutchLabel(FitOption::other), dutchLabel(ReferralOption::other));
    // A set drops duplicates, so 11 entries mean 11 distinct raw values; two options sharing one
    // would leave fewer.
    std::set<std::string_view> raws;
    for (FitOption option : allFitOptions) {
        raws.insert(rawValue(option));
        EXPECT_EQ(fitOptionFromRawValue(rawValue(option)), option);
    }
    EXPECT_EQ(raws.size(), 11u);
}
