/*
 * Turns a password or an OAuth outcome into an installed session, and ends the session on
 * sign-out. Both sign-in paths keep one order in the background: install the session, tell the
 * coordinator on sessionQueue_, write the per-user onboarding flags on the UI thread, then run
 * postSignInBlocking. They differ in the flags: a password sign-in turns the questionnaire off,
 * while OAuth judges from the account whether it is new.
 */
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "KavrelCore/Auth/AuthService.hpp"
#include "KavrelCore/Auth/SessionManager.hpp"
#include "KavrelCore/Recording/RecordingCoordinator.hpp"
#include "KavrelCore/Support/Clock.hpp"
#include "KavrelCore/Support/KeyValueStore.hpp"
#include "Platform/Audio/ThreadQueue.hpp"

namespace kavrel {

namespace {

/// An account this young counts as new.
constexpr double newAccountSeconds = 300;

}  // namespace

void AppModel::signInWithPassword(std::string email, std::string password, std::function<void(SignInResult)> done) {
    assertUiThread();
    auto result = std::make_shared<SignInResult>();
    runInBackground([this, email = std::move(email), password = std::move(password),
                     result] { *result = signInWithPasswordBlocking(email, password); },
                    [done = std::move(done), result] {
                        if (done) done(*result);
                    });
}

AppModel::SignInResult AppModel::signInWithPasswordBlocking(const std::string& email, const std::string& password) {
    auto signedIn = env_.authService()->signIn(email, password);
    // A refused sign-in returns the service's error before any session or flag is touched.
    if (!signedIn) return std::unexpected(signedIn.error());
    const AuthSession session = *signedIn;
    env_.sessionManager()->install(session);
    sessionQueue_->sync([coordinator = env_.coordinator()] { coordinator->sessionDidSignIn(); });
    onUiThread([this] {
        // A password sign-in never starts the questionnaire.
        if (auto key = userKey("kavrel_questionnaire_pending")) defaults().setBool(false, *key);
        if (auto key = userKey("kavrel_onboarding_seen")) defaults().setBool(true, *key);
    });
    postSignInBlocking(session, false);
    return {};
}

void AppModel::signOut() {
    assertUiThread();
    // Read before the local sign-out, because the revocation below still needs its access token.
    const auto session = currentSession();
    env_.sessionManager()->signOut();
    if (!session) return;
    // Revoking at the server is the server's business; the local sign-out has happened.
    runInBackground([auth = env_.authService(), token = session->accessToken] { auth->signOut(token); });
}

// Only a session outcome goes to the background and takes `done` along. The others set an
// onboarding step at most and call `done` before returning.
void AppModel::handleOAuthOutcome(OAuthOutcome outcome, std::function<void()> done) {
    assertUiThread();
    if (const auto* signedIn = outcome.as<OAuthOutcome::Session>()) {
        const AuthSession session = signedIn->session;
        runInBackground(
            [this, session] {
                env_.sessionManager()->install(session);
                sessionQueue_->sync([coordinator = env_.coordinator()] { coordinator->sessionDidSignIn(); });
                const Date now = env_.clock()->now();
                onUiThread([this, session, now] {
                    // Starts as new; an account that is too old, has a work profile or has already
                    // seen the onboarding loses that. Without a creation date the age test is
                    // skipped. An account made 300 seconds ago still counts as new, one made 301
                    // seconds ago does not.
                    bool isNew = true;
                    if (session.user.createdAt) isNew = secondsBetween(*session.user.createdAt, now) <= newAccountSeconds;
                    const auto seenKey = userKey("kavrel_onboarding_seen");
                    const auto pendingKey = userKey("kavrel_questionnaire_pending");
                    if (session.user.workProfile) {
                        isNew = false;
                    } else if (seenKey && defaults().boolForKey(*seenKey).value_or(false)) {
                        isNew = false;
                    }
                    if (pendingKey) defaults().setBool(isNew, *pendingKey);
                    const bool pending = pendingKey && defaults().boolForKey(*pendingKey).value_or(false);
                    // An account that is not new has the onboarding marked as seen at once; for a
                    // new one the seen flag is left alone while the questionnaire is pending.
                    if (!pending && seenKey) defaults().setBool(true, *seenKey);
                });
                postSignInBlocking(session, false);
            },
            std::move(done));
        return;
    }
    if (const auto* link = outcome.as<OAuthOutcome::AccountLinkRequired>()) {
        setOnboardingStep(OnboardingStep::accountLink(link->requirement));
    } else if (outcome.is<OAuthOutcome::ExternalRedirect>() || outcome.is<OAuthOutcome::LinkSuccess>() ||
               outcome.is<OAuthOutcome::Cancelled>()) {
        // A redirect, a completed link and a cancelled attempt bring no session, so the user is
        // back at the welcome step.
        setOnboardingStep(OnboardingStep::welcome());
    }
    if (done) done();
}

}  // namespace kavrel
