/*
 * Exercises the simulated sign-in service: passwords, sign-up, token refresh, browser sign-in,
 * account links and metadata. The fixture gives every test a new service with one demo account and
 * a manual clock, so expiry times can be compared exactly. Sessions from sign-up are carried into
 * later sign-in and refresh calls to show that an account keeps its id and refresh token. Failures
 * are compared by their kind, through one helper.
 */
#include "KavrelCore/Mocks/MockAuthService.hpp"

#include "KavrelCore/Mocks/MockBackendSettings.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>


using namespace kavrel;

namespace {

// A fixed start makes every expiry a known number: a session made at once ends at 1,750,003,600.
const Date mockAuthServiceStart = Date{} + std::chrono::seconds(1'750'000'000);

class MockAuthServiceTest : public ::testing::Test {
protected:
    MockBackendSettings settings;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(mockAuthServiceStart);
    // Members are built in the order they are declared, so settings and clock have to stay above
    // service, which reads both.
    MockAuthService service{{{MockAuthService::demoEmail, settings.demoPassword}},
                            {settings.demoAccessToken, settings.demoRefreshToken},
                            clock};

    // A failure that holds no AuthError marks the test as failed and answers unknown, so the null
    // pointer is not read. ASSERT_NE cannot be used here, because it returns without a value.
    static AuthError::Kind kindOf(const AuthFailure& failure) {
        const AuthError* error = authErrorOf(failure);
        EXPECT_NE(error, nullptr);
        return error ? error->kind : AuthError::Kind::unknown;
    }
};

}  // namespace

TEST_F(MockAuthServiceTest, TheDemoAccountSignsInWithItsAddressWrittenLoosely) {
    // Outer blanks and capitals are dropped from the address only; the password is given exactly.
    const auto session = service.signIn("  Demo@Kavrey.EXAMPLE\n", "rqxv8406");
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session->accessToken, "zulu-bravo-kite42");
    EXPECT_EQ(session->refreshToken, "lima-quartz-wave77");
    EXPECT_EQ(session->expiresAt, 1'750'000'000.0 + 3600);
    EXPECT_EQ(session->user.email, "demo@kavrey.example");
    // The number is a remainder of 1000 without leading zeros, hence one to three digits.
    EXPECT_THAT(session->user.id, ::testing::MatchesRegex("mock-user-[0-9]{1,3}"));
    EXPECT_FALSE(session->user.workProfile.has_value());
    EXPECT_FALSE(session->user.createdAt.has_value());

    clock->advance(600);
    const auto again = service.signIn("demo@kavrey.example", "rqxv8406");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->user.id, session->user.id);
    // The expiry is worked out anew at each sign-in: 600 seconds later it is 1,750,004,200, while
    // the user id stays the same.
    EXPECT_EQ(again->expiresAt, 1'750'000'600.0 + 3600);
}

TEST_F(MockAuthServiceTest, TheUserIdComesFromTheNormalisedAddressAndIsTheSameInEveryRun) {
    // SHA-256 of "demo@kavrey.example", first eight bytes read as a number, modulo 1000.
    EXPECT_EQ(MockAuthService::userId("demo@kavrey.example"), "mock-user-" + std::to_string(0x5900313fb7787c9aull % 1000));
    // userId normalises the address itself, so callers may pass it as typed.
    EXPECT_EQ(MockAuthService::userId(" DEMO@kavrey.example "), MockAuthService::userId("demo@kavrey.example"));
    // With only 1000 possible ids two addresses can share one; this holds for this pair and has to
    // be checked again if either address changes.
    EXPECT_NE(MockAuthService::userId("someone@kavrey.nl"), MockAuthService::userId("demo@kavrey.example"));
}

TEST_F(MockAuthServiceTest, WrongPasswordsAndUnknownAddressesFailAlike) {
    // The same password in capitals has to fail, so case counts. Its error kind matches that of an
    // unknown address, which keeps a caller from learning which part was wrong.
    const auto wrong = service.signIn("demo@kavrey.example", "RQXV8406");
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(kindOf(wrong.error()), AuthError::Kind::invalidCredentials);
    const auto unknown = service.signIn("nobody@kavrey.nl", "rqxv8406");
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(kindOf(unknown.error()), AuthError::Kind::invalidCredentials);
}

TEST_F(MockAuthServiceTest, SignUpRefusesTakenAddressesAndWeakPasswords) {
    // This password is too short as well, so the answer shows that the address is checked before
    // the password.
    const auto taken = service.signUp(" Demo@kavrey.example", "abc", "Demo");
    ASSERT_FALSE(taken.has_value());
    EXPECT_EQ(kindOf(taken.error()), AuthError::Kind::emailTaken);

    const auto weak = service.signUp("new@kavrey.nl", "12345", "New");
    ASSERT_FALSE(weak.has_value());
    EXPECT_EQ(kindOf(weak.error()), AuthError::Kind::weakPassword);
    // Five letters that each carry a combining accent are still five characters.
    const auto accented = service.signUp("new@kavrey.nl", "e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81",
                                         "New");
    // Each letter is one byte plus two for its accent, so the password has 15 bytes and 10 code
    // points. Counting either would get past the minimum of six; only counting whole characters
    // gives five.
    ASSERT_FALSE(accented.has_value());
    EXPECT_EQ(kindOf(accented.error()), AuthError::Kind::weakPassword);
    // The refused sign-up must not have left an account behind either, so its password does not
    // sign in.
    EXPECT_FALSE(service.signIn("new@kavrey.nl", "12345").has_value());
    EXPECT_EQ(service.fullName("new@kavrey.nl"), std::nullopt) << "a refused sign-up keeps no name";

    // Six characters are just enough. The address and the name both carry outer blanks, which the
    // checks below expect to be gone.
    const auto made = service.signUp("New@Kavrey.nl ", "123456", " Jan Jansen \n");
    ASSERT_TRUE(made.has_value());
    const auto* session = made->as<SignUpOutcome::Session>();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->session.user.email, "new@kavrey.nl");
    EXPECT_EQ(session->session.user.id, MockAuthService::userId("new@kavrey.nl"));

    const auto signedIn = service.signIn("new@kavrey.nl", "123456");
    ASSERT_TRUE(signedIn.has_value());
    EXPECT_EQ(signedIn->user.id, session->session.user.id);
    // The refresh token belongs to the account, not to one session, so signing in later gives the
    // one from sign-up.
    EXPECT_EQ(signedIn->refreshToken, session->session.refreshToken);

    // The name typed at sign-up is the account's name; the demo account has its own.
    EXPECT_EQ(service.fullName(" NEW@kavrey.nl"), "Jan Jansen");
    EXPECT_EQ(service.fullName(MockAuthService::demoEmail), MockAuthService::demoFullName);
    EXPECT_EQ(service.fullName("nobody@kavrey.nl"), std::nullopt);
    // A name of blanks does not stop the sign-up; the account simply has no name.
    ASSERT_TRUE(service.signUp("blank@kavrey.nl", "123456", "  "));
    EXPECT_EQ(service.fullName("blank@kavrey.nl"), std::nullopt);
}

TEST_F(MockAuthServiceTest, ARefreshAnswersTheAccountThatOwnsTheToken) {
    // Works without a sign-in first, because the demo account owns its token from the moment the
    // service is built.
    const auto demo = service.refresh("lima-quartz-wave77");
    ASSERT_TRUE(demo.has_value());
    EXPECT_EQ(demo->user.email, "demo@kavrey.example");

    const auto first = service.signUp("first@kavrey.nl", "secret1", "First");
    const auto second = service.signUp("second@kavrey.nl", "secret2", "Second");
    ASSERT_TRUE(first.has_value() && second.has_value());
    // Both references point into first and second, which therefore have to live as long as they
    // are used.
    const auto& firstSession = first->as<SignUpOutcome::Session>()->session;
    const auto& secondSession = second->as<SignUpOutcome::Session>()->session;
    EXPECT_NE(firstSession.refreshToken, secondSession.refreshToken);
    EXPECT_NE(firstSession.refreshToken, "lima-quartz-wave77");

    clock->advance(3000);
    const auto refreshed = service.refresh(secondSession.refreshToken);
    ASSERT_TRUE(refreshed.has_value());
    EXPECT_EQ(refreshed->user.email, "second@kavrey.nl");
    EXPECT_EQ(refreshed->user.id, secondSession.user.id);
    // Counted from the moment of the refresh, 3000 seconds after the start, which gives
    // 1,750,006,600 and not the 1,750,003,600 of the sign-up.
    EXPECT_EQ(refreshed->expiresAt, 1'750'003'000.0 + 3600);

    // The last one is the demo token without its final character, so a token has to match as a
    // whole.
    for (const char* token : {"", "unknown", "lima-quartz-wave7"}) {
        const auto rejected = service.refresh(token);
        ASSERT_FALSE(rejected.has_value()) << token;
        EXPECT_EQ(kindOf(rejected.error()), AuthError::Kind::refreshRejected);
    }
}

TEST_F(MockAuthServiceTest, TheConfiguredTokensAreUsed) {
    // A second service with its own password and tokens shows that these come from the constructor
    // arguments and are not built in.
    MockAuthService configured{{{"demo@kavrey.example", "pw-from-settings"}}, {"access-2", "refresh-2"}, clock};
    const auto session = configured.signIn("demo@kavrey.example", "pw-from-settings");
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session->accessToken, "access-2");
    EXPECT_EQ(session->refreshToken, "refresh-2");
    // The fixture's demo token means nothing to this service.
    EXPECT_FALSE(configured.refresh("lima-quartz-wave77").has_value());
    EXPECT_TRUE(configured.refresh("refresh-2").has_value());
}

TEST_F(MockAuthServiceTest, TheBrowserSignInIsSimulated) {
    const auto google = service.prepareOAuth(OAuthProvider::google, std::string("invite"));
    const auto again = service.prepareOAuth(OAuthProvider::google, std::nullopt);
    const auto sso = service.prepareOAuth(OAuthProvider::sso, std::nullopt);
    ASSERT_TRUE(google && again && sso);
    EXPECT_EQ(google->provider, OAuthProvider::google);
    EXPECT_EQ(google->authorizeURL, "https://mock-auth.kavrey.invalid/mock/google");
    EXPECT_EQ(sso->authorizeURL, "https://mock-auth.kavrey.invalid/mock/sso");
    // 43 characters is the shortest verifier that PKCE accepts.
    EXPECT_EQ(google->codeVerifier.size(), 43u);
    // Two preparations for the same provider must not share a verifier.
    EXPECT_NE(google->codeVerifier, again->codeVerifier);

    OAuthOutcome cancelled{OAuthOutcome::Cancelled{}};
    // Holds for one exchange only: the first call uses it up, and the next one is back to the demo
    // account's session.
    service.setNextOutcome(cancelled);
    const auto once = service.exchangeOAuthCode("code", "verifier");
    ASSERT_TRUE(once.has_value());
    EXPECT_EQ(*once, cancelled);
    const auto next = service.exchangeOAuthCode("code", "verifier");
    ASSERT_TRUE(next.has_value());
    const auto* session = next->as<OAuthOutcome::Session>();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->session.user.email, "demo@kavrey.example");
    EXPECT_EQ(session->session.refreshToken, "lima-quartz-wave77");
}

TEST_F(MockAuthServiceTest, AccountLinksAndMetadata) {
    // The code itself picks the outcome here: this one answers Expired, while link-1 below
    // succeeds, with or without a token beside it.
    const auto expired = service.confirmAccountLink("expired", std::string("token"));
    ASSERT_TRUE(expired.has_value());
    EXPECT_TRUE(expired->is<AccountLinkConfirmResult::Expired>());
    const auto linked = service.confirmAccountLink("link-1");
    ASSERT_TRUE(linked.has_value());
    ASSERT_TRUE(linked->is<AccountLinkConfirmResult::Success>());
    EXPECT_EQ(linked->as<AccountLinkConfirmResult::Success>()->linkedProvider, "microsoft");

    ASSERT_TRUE(service.updateUserMetadata({{"referral_source", "friend"}, {"work_profile", "sales"}}, "token"));
    // Metadata is merged by key: this call replaces work_profile and leaves the referral_source of
    // the first call in place.
    ASSERT_TRUE(service.updateUserMetadata({{"work_profile", "it"}}, "token"));
    EXPECT_EQ(service.userMetadata(),
              (std::map<std::string, std::string>{{"referral_source", "friend"}, {"work_profile", "it"}}));
    service.signOut("zulu-bravo-kite42");
}
