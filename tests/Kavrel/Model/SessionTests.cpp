/*
 * Covers what the app model does around a signed-in session: the sequence after a sign-in, the
 * choice of the onboarding step, the health check behind the expired flag, and the rotating tips.
 * Several tests install a session in the session manager first and then call the model, which
 * works on that session. The work is asynchronous, so a test pumps until a callback or a state
 * arrives; before checking that something did not happen, it drains the outstanding work with
 * finishWork. Flags and counters live in the harness's defaults, some per user and some per
 * machine.
 */
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "KavrelCore/Auth/SessionManager.hpp"
#include "KavrelCore/Contacts/RecentsStore.hpp"
#include "KavrelCore/Mocks/MockAuthService.hpp"
#include "KavrelCore/Tips/TipsService.hpp"
#include "tests/appsupport/ModelHarness.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace kavrel::test {
namespace {

// Asks the mock for the id it derives from the demo address, so the expected value follows the
// mock if that derivation changes.
std::string demoUserId() { return MockAuthService::userId(MockAuthService::demoEmail); }

// MARK: post-sign-in

TEST(PostSignIn, AnAccountSignedUpOnTheMockBackendIsNamedAsTyped) {
    ModelHarness harness;
    AppEnvironment& env = harness.env();
    // As the sign-up screen does: the account, its session, then the model's sign-in.
    auto outcome = env.authService()->signUp("jan@acme.nl", "geheim123", "Jan Jansen");
    ASSERT_TRUE(outcome.has_value());
    // The dereference relies on the mock answering a sign-up with a session straight away; as
    // gives a pointer for the kind asked for.
    const AuthSession session = outcome->as<SignUpOutcome::Session>()->session;
    env.sessionManager()->install(session);
    harness.model().postSignIn(session, false);
    ASSERT_TRUE(ModelHarness::eventually([&] { return harness.model().profile().has_value(); }));
    EXPECT_EQ(harness.model().profile()->fullName, std::optional<std::string>("Jan Jansen"));
    EXPECT_EQ(harness.model().profile()->email, "jan@acme.nl");
}


TEST(PostSignIn, AFirstSignInResetsPerUserCachesOnceAndLoadsTheUsersData) {
    ModelHarness harness;
    // Recents and a switched-off tips setting stand in for what an earlier user left behind. No
    // last user is stored yet, so the first sign-in resets both.
    harness.env().recentsStore()->saveSpeakers({"Anna"});
    harness.env().tipsService()->setTipsEnabled(false);
    ASSERT_TRUE(harness.signInDemo());
    AppModel& model = harness.model();
    EXPECT_TRUE(harness.env().recentsStore()->recentSpeakers().empty());
    EXPECT_TRUE(model.tipsEnabled());
    EXPECT_EQ(harness.defaults().stringForKey("kavrel_last_user_id"), demoUserId());
    EXPECT_EQ(model.micPermission(), PermissionState::granted);
    ASSERT_TRUE(model.profile());
    EXPECT_EQ(model.profile()->fullName, std::optional<std::string>("Demo Gebruiker"));
    EXPECT_EQ(model.profile()->userId, demoUserId());
    EXPECT_FALSE(model.microphones().empty());
    EXPECT_FALSE(model.selectedMicrophoneId().empty());
    EXPECT_FALSE(model.tips().empty());
    EXPECT_NE(model.updateStatus(), UpdateStatus::unknown());
    // A password sign-in never starts the questionnaire.
    EXPECT_EQ(harness.defaults().boolForKey(*model.userKey("kavrel_onboarding_seen")), true);
    EXPECT_EQ(harness.defaults().boolForKey(*model.userKey("kavrel_questionnaire_pending")), false);

    // The same user again: the recents stay.
    model.signOut();
    ASSERT_TRUE(ModelHarness::eventually([&] { return !model.isSignedIn(); }));
    // Saved after the first sign-in stored this user's id as the last one. The second sign-in
    // finds the same id and keeps the entry.
    harness.env().recentsStore()->saveSpeakers({"Bram"});
    ASSERT_TRUE(harness.signInDemo());
    EXPECT_EQ(harness.env().recentsStore()->recentSpeakers(), std::vector<std::string>{"Bram"});
}

/// Signs out the first time `signal` fires during a sign-in; afterwards nothing the sequence
/// would have restored for that user may be there.
template <typename Signal>
void signOutDuring(Signal signal, const char* name) {
    SCOPED_TRACE(name);
    ModelHarness harness;
    AppModel& model = harness.model();
    bool signedOut = false;
    // With the model as context, a signal emitted on the model's own thread runs this handler
    // inside the emission. The sign-out thus lands in the middle of the sequence, before its next
    // step.
    QObject::connect(&model, signal, &model, [&] {
        // Signing out can emit the same signal again, and a signal may also fire while nobody is
        // signed in. The flag is set before signOut so that a nested call returns here.
        if (signedOut || !model.isSignedIn()) return;
        signedOut = true;
        model.signOut();
    });
    ASSERT_TRUE(harness.signInDemo());
    // Without this a signal that did not fire would let the test pass without having interrupted
    // anything.
    ASSERT_TRUE(signedOut);
    ASSERT_TRUE(ModelHarness::eventually([&] { return !model.isSignedIn(); }));
    // Lets steps that were already under way finish, so that a late result which restored the
    // profile or the tips would be caught below.
    ASSERT_TRUE(harness.finishWork());
    EXPECT_FALSE(model.profile());
    EXPECT_TRUE(model.tips().empty());
    EXPECT_EQ(model.onboardingStep(), OnboardingStep::welcome());
    EXPECT_FALSE(harness.env().sessionManager()->session());
}

// Each call uses its own harness. A failed ASSERT leaves just the helper, so the remaining signals
// are still tried, and the trace names the one that failed.
TEST(PostSignIn, ASignOutDuringAnyStepStopsTheSequence) {
    signOutDuring(&AppModel::isSignedInChanged, "sign-in noticed");
    signOutDuring(&AppModel::micPermissionChanged, "permissions");
    signOutDuring(&AppModel::microphonesChanged, "devices");
    signOutDuring(&AppModel::profileChanged, "profile");
    signOutDuring(&AppModel::updateStatusChanged, "update status");
    signOutDuring(&AppModel::unseenNotesChanged, "release notes");
}

// MARK: onboarding

TEST(Onboarding, TheStepAfterSignInFollowsPermissionsAndTheQuestionnaire) {
    using P = PermissionState;
    struct Case {
        const char* name;
        P mic, system;
        bool setupDone, pending, seen;
        OnboardingStep::Kind expected;
    };
    // The rows show the precedence. While the set-up is not done, a missing permission leads to
    // permissions and a full set of permissions to the audio test, pending or not. Once it is
    // done, even a missing permission no longer matters: the questionnaire comes up if it is
    // pending and not seen, and otherwise the step is welcome.
    const Case cases[] = {
        {"permissions missing", P::granted, P::notDetermined, false, true, false, OnboardingStep::Kind::permissions},
        {"set-up done, questionnaire pending", P::granted, P::notDetermined, true, true, false, OnboardingStep::Kind::referral},
        // Every permission reads as granted on a desktop: the audio test is what is left to do.
        {"all granted, set-up never done, pending", P::granted, P::granted, false, true, false, OnboardingStep::Kind::audioTest},
        {"all granted, set-up never done, nothing pending", P::granted, P::granted, false, false, false, OnboardingStep::Kind::audioTest},
        {"all granted, set-up done, pending, not seen", P::granted, P::granted, true, true, false, OnboardingStep::Kind::referral},
        {"all granted, set-up done, pending but seen", P::granted, P::granted, true, true, true, OnboardingStep::Kind::welcome},
        {"all granted, set-up done, nothing pending", P::granted, P::granted, true, false, false, OnboardingStep::Kind::welcome},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelHarness harness({}, std::nullopt, {c.mic, c.system});
        const AuthSession session = sessionFor("user-7", harness.clock().now());
        // The set-up flag has no user in its key because it belongs to the machine, while the
        // other two end in the id of the session above. They have to be in place before
        // postSignIn, which decides by them.
        harness.defaults().setBool(c.setupDone, "kavrel_audio_setup_done");
        harness.defaults().setBool(c.pending, "kavrel_questionnaire_pending:user-7");
        harness.defaults().setBool(c.seen, "kavrel_onboarding_seen:user-7");
        harness.env().sessionManager()->install(session);
        bool done = false;
        harness.model().postSignIn(session, false, [&] { done = true; });
        // The step is read after the sequence reports its end, since an earlier read could still
        // see the step from before the sign-in.
        ASSERT_TRUE(ModelHarness::eventually([&] { return done; }));
        EXPECT_EQ(harness.model().onboardingStep().kind, c.expected);
    }
}

TEST(Onboarding, TheStepsMoveOnAndKeepPerUserFlags) {
    ModelHarness harness({}, std::nullopt, {PermissionState::granted, PermissionState::denied});
    // Together with the denied system sound this is what sends the user back to the permissions
    // step further down.
    harness.defaults().setBool(false, "kavrel_audio_setup_done");
    AppModel& model = harness.model();
    ASSERT_TRUE(harness.signInDemo());
    model.setOnboardingStep(OnboardingStep::referral());
    // No answer is a valid one here: the step still moves on to the next question.
    model.completeReferralStep(std::nullopt);
    EXPECT_EQ(model.onboardingStep(), OnboardingStep::fit());
    bool done = false;
    model.completeFitStep(FitOption{}, [&] { done = true; });
    ASSERT_TRUE(ModelHarness::eventually([&] { return done; }));
    EXPECT_EQ(model.onboardingStep(), OnboardingStep::ready());

    harness.defaults().setString("en", "kavrel_output_language");
    model.finishPostAuthOnboarding();
    EXPECT_EQ(model.onboardingStep(), OnboardingStep::permissions());  // system sound is denied
    EXPECT_EQ(harness.defaults().stringForKey("kavrel_output_language"), "en");
    harness.defaults().setBool(true, *model.userKey("kavrel_questionnaire_pending"));
    // Marks the set-up as done and, with the questionnaire now pending, goes on to its first step
    // instead of to welcome.
    model.completeAudioSetup();
    EXPECT_EQ(model.onboardingStep(), OnboardingStep::referral());
    // The same call led to permissions above. System sound is still denied, but the audio set-up
    // was completed in between, so the denial no longer holds the user back.
    model.finishPostAuthOnboarding();
    EXPECT_EQ(model.onboardingStep(), OnboardingStep::welcome());  // the set-up is done on this machine
}

TEST(Onboarding, ABrowserSignInCountsTheAccountAsNewForFiveMinutes) {
    struct Case {
        double ageSeconds;
        bool workProfile;
        bool pending;
    };
    // The limit is 300 seconds: an account of 299 seconds gets the questionnaire and one of 301
    // does not. The third is just 10 seconds old but already has a work profile, so there is
    // nothing left to ask.
    for (const Case& c : {Case{299, false, true}, Case{301, false, false}, Case{10, true, false}}) {
        ModelHarness harness;
        AuthSession session = sessionFor("user-9", harness.clock().now());
        session.user.createdAt = harness.clock().now() - secondsToDuration(c.ageSeconds);
        if (c.workProfile) session.user.workProfile = "consultancy";
        bool done = false;
        harness.model().handleOAuthOutcome(OAuthOutcome{OAuthOutcome::Session{session}}, [&] { done = true; });
        ASSERT_TRUE(ModelHarness::eventually([&] { return done; }));
        EXPECT_EQ(harness.defaults().boolForKey("kavrel_questionnaire_pending:user-9"), c.pending) << c.ageSeconds;
        // Seen is the opposite of pending. The key may be absent for an account that still has the
        // questionnaire ahead, which value_or reads as not seen.
        EXPECT_EQ(harness.defaults().boolForKey("kavrel_onboarding_seen:user-9").value_or(false), !c.pending);
    }
    ModelHarness harness;
    // Cancelling has to leave the waiting step, or the user would be stuck on a sign-in that no
    // longer runs.
    harness.model().setOnboardingStep(OnboardingStep::oauthWaiting(OAuthProvider::google));
    harness.model().handleOAuthOutcome(OAuthOutcome{OAuthOutcome::Cancelled{}});
    EXPECT_EQ(harness.model().onboardingStep(), OnboardingStep::welcome());
}

TEST(Onboarding, AnUnusualUserIdIsHashedBeforeItBecomesAKey) {
    ModelHarness harness;
    harness.env().sessionManager()->install(sessionFor("../../evil:id", harness.clock().now()));
    const auto key = harness.model().userKey("kavrel_has_recorded");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->find(".."), std::string::npos);
    // The 13 characters of the id become a fixed 64, so the whole key has 20 + 64 = 84. An
    // ordinary id such as user-7 goes into the key unchanged, as the literal keys in the tests
    // above show.
    EXPECT_EQ(key->size(), std::string("kavrel_has_recorded:").size() + 64);
}

// MARK: session health

TEST(SessionHealth, RefreshesOnlyWhenDueAndRaisesTheFlagOnARefusal) {
    // A fixed point 20440 days after the epoch, independent of the machine's time.
    const Date start = Date{} + std::chrono::hours(24 * 365 * 56);
    // The mock sign-in refuses a refresh token it never issued.
    ModelHarness harness({}, sessionFor("user-5", start, 30));
    AppModel& model = harness.model();
    ASSERT_TRUE(ModelHarness::eventually([&] { return model.sessionExpired(); }));  // checked at launch
    EXPECT_TRUE(model.isSignedIn());  // never signs the user out by itself
    EXPECT_EQ(harness.desktop().detectionStarts, 1);
    // The launch's check has ended and told the model: its answer, about the session it saw,
    // does not arrive after the next one is installed, however slowly the machine ran it.
    ASSERT_TRUE(harness.finishWork());

    // A session that is not due clears the flag without a refresh.
    harness.env().sessionManager()->install(sessionFor("user-5", harness.clock().now(), 31));
    ASSERT_TRUE(ModelHarness::eventually([&] { return !model.sessionExpired(); }));
    // The flag was already cleared by the install before this one. This one is followed by an
    // explicit check, to show that the check does not raise it again.
    harness.env().sessionManager()->install(sessionFor("user-5", harness.clock().now(), 31));
    bool checked = false;
    model.checkSessionHealth([&] { checked = true; });
    ASSERT_TRUE(ModelHarness::eventually([&] { return checked; }));
    EXPECT_FALSE(model.sessionExpired());
    // The token is still the one sessionFor made, so no refresh has replaced it.
    EXPECT_EQ(harness.env().sessionManager()->session()->accessToken, "access-user-5");
}

TEST(SessionHealth, OnlyARegainedNetworkOrAWakeTriggersACheck) {
    const Date start = Date{} + std::chrono::hours(24 * 365 * 56);
    ModelHarness harness({}, sessionFor("user-5", start, 3600));
    AppModel& model = harness.model();
    // The launch has its own check. It has to be over before the next session is installed, or its
    // answer could be mistaken for that of a later trigger.
    ASSERT_TRUE(harness.finishWork());
    // Make the session due and refused from now on; each check raises the flag again.
    harness.env().sessionManager()->install(sessionFor("user-5", harness.clock().now(), 10));
    ASSERT_TRUE(ModelHarness::eventually([&] { return !model.sessionExpired(); }));

    harness.network().deliver(true);  // up at launch, up again: no check
    // Drains the work first, so that a check started by mistake would have raised the flag by now.
    ASSERT_TRUE(harness.finishWork());
    EXPECT_FALSE(model.sessionExpired());
    harness.network().deliver(false);
    ASSERT_TRUE(harness.finishWork());
    EXPECT_FALSE(model.sessionExpired());
    harness.network().deliver(true);  // regained
    ASSERT_TRUE(ModelHarness::eventually([&] { return model.sessionExpired(); }));

    // Installs the session again to lower the flag, so that the wake has to raise it by itself.
    harness.env().sessionManager()->install(sessionFor("user-5", harness.clock().now(), 10));
    ASSERT_TRUE(ModelHarness::eventually([&] { return !model.sessionExpired(); }));
    harness.wake().deliverWake();
    ASSERT_TRUE(ModelHarness::eventually([&] { return model.sessionExpired(); }));
}

TEST(SessionHealth, ARefusalLearnedElsewhereRaisesTheFlagWithoutACheck) {
    const Date start = Date{} + std::chrono::hours(24 * 365 * 56);
    ModelHarness harness({}, sessionFor("user-5", start, 3600));
    AppModel& model = harness.model();
    ASSERT_TRUE(harness.finishWork());
    ASSERT_FALSE(model.sessionExpired());
    // The upload path refreshes on a worker thread; the mock refuses a token it never issued.
    std::thread([&] { EXPECT_FALSE(harness.env().sessionManager()->refreshedAccessToken()); }).join();
    ASSERT_TRUE(ModelHarness::eventually([&] { return model.sessionExpired(); }));
    EXPECT_TRUE(model.isSignedIn());
}

TEST(SessionHealth, ARefusalOfASessionReplacedMeanwhileLeavesTheNewOneStanding) {
    const Date start = Date{} + std::chrono::hours(24 * 365 * 56);
    ModelHarness harness({}, sessionFor("user-5", start, 3600));
    AppModel& model = harness.model();
    ASSERT_TRUE(harness.finishWork());
    const auto sessions = harness.env().sessionManager();
    sessions->install(sessionFor("user-5", harness.clock().now(), 10));  // due for a refresh
    // Another account signs in while the old session's refresh is out; then the old one is refused.
    sessions->setRefresher([&](const std::string&) -> std::expected<AuthSession, AuthFailure> {
        sessions->install(sessionFor("user-6", harness.clock().now(), 3600));
        return std::unexpected(AuthFailure(AuthError(AuthError::Kind::refreshRejected)));
    });
    bool checked = false;
    model.checkSessionHealth([&] { checked = true; });
    ASSERT_TRUE(ModelHarness::eventually([&] { return checked; }));
    // The check's callback may run before every notification has reached the model, so the rest is
    // drained before the flag is read.
    ASSERT_TRUE(harness.finishWork());
    EXPECT_EQ(sessions->session()->user.id, "user-6");
    EXPECT_FALSE(model.sessionExpired());
}

TEST(SessionHealth, WithoutASessionNothingIsChecked) {
    ModelHarness harness;
    bool checked = false;
    harness.model().onAppForeground([&] { checked = true; });
    // The callback runs even though there was nothing to check, so a caller that waits for it is
    // not left hanging.
    ASSERT_TRUE(ModelHarness::eventually([&] { return checked; }));
    EXPECT_FALSE(harness.model().sessionExpired());
    EXPECT_EQ(harness.model().updateStatus(), UpdateStatus::unknown());  // no update check while signed out
}

// MARK: tips

TEST(Tips, TheRotationCounterCountsOnAndRepairsANegativeValue) {
    ModelHarness harness;
    AppModel& model = harness.model();
    // Each call returns the stored position and stores the next one, starting from 0 when nothing
    // is stored.
    EXPECT_EQ(model.nextTipCursor(), 0);
    EXPECT_EQ(model.nextTipCursor(), 1);
    EXPECT_EQ(model.nextTipCursor(), 2);
    // The stored -5 counts as 0: the call returns 0 and stores 1, so the rotation starts over
    // instead of using a negative position.
    harness.defaults().setString("-5", "kavrel_tip_cursor");
    EXPECT_EQ(model.nextTipCursor(), 0);
    EXPECT_EQ(harness.defaults().stringForKey("kavrel_tip_cursor"), "1");
}

TEST(Tips, SwitchingOffEmptiesTheListAndSwitchingOnLoadsAtMostFour) {
    ModelHarness harness;
    AppModel& model = harness.model();
    // The result tells whether there was anything in the cache, which is filled by the sign-in
    // below.
    EXPECT_FALSE(model.loadCachedTips());  // nothing cached yet
    ASSERT_TRUE(harness.signInDemo());
    ASSERT_FALSE(model.tips().empty());
    EXPECT_LE(model.tips().size(), 4u);
    const auto shown = model.tips();
    EXPECT_TRUE(model.loadCachedTips());
    EXPECT_EQ(model.tips(), shown);  // the same window from the cache in one run

    model.setTipsEnabled(false);
    EXPECT_FALSE(model.tipsEnabled());
    EXPECT_FALSE(harness.env().tipsService()->tipsEnabled());
    // The setting changes at once, but the list empties asynchronously and has to be awaited.
    ASSERT_TRUE(ModelHarness::eventually([&] { return model.tips().empty(); }));
    // Switching off leaves the cache in place, so this still reports that it found something while
    // the tips are off.
    EXPECT_TRUE(model.loadCachedTips());
    model.setTipsEnabled(true);
    // The same tips come back in the same order: switching off and on again does not move the
    // rotation within one run.
    ASSERT_TRUE(ModelHarness::eventually([&] { return model.tips() == shown; }));
}

}  // namespace
}  // namespace kavrel::test
