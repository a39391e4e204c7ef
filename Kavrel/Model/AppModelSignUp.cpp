/*
 * Registers an account and, if the service answers with a session, signs the user in: install it,
 * tell the coordinator, mark the questionnaire pending, then run postSignInBlocking.
 */
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "KavrelCore/Auth/AuthService.hpp"
#include "KavrelCore/Auth/SessionManager.hpp"
#include "KavrelCore/Recording/RecordingCoordinator.hpp"
#include "KavrelCore/Support/KeyValueStore.hpp"
#include "Platform/Audio/ThreadQueue.hpp"

namespace kavrel {

void AppModel::signUp(std::string email, std::string password, std::string fullName, std::function<void(SignUpResult)> done) {
    assertUiThread();
    auto result = std::make_shared<SignUpResult>();
    runInBackground(
        [this, email = std::move(email), password = std::move(password), fullName = std::move(fullName), result] {
            *result = signUpBlocking(email, password, fullName);
        },
        [done = std::move(done), result] {
            if (done) done(*result);
        });
}

// Gives one of three results: the service's error, the address a verification mail went to, or
// nullopt once the user is signed in.
AppModel::SignUpResult AppModel::signUpBlocking(const std::string& email, const std::string& password,
                                                const std::string& fullName) {
    auto outcome = env_.authService()->signUp(email, password, fullName);
    if (!outcome) return std::unexpected(outcome.error());
    // Until the address is verified there is no session, so this returns before anything is
    // installed or stored.
    if (const auto* sent = outcome->as<SignUpOutcome::VerificationEmailSent>()) return sent->email;
    // Taken to be a session once the mail case is excluded; a new kind of SignUpOutcome needs its
    // own branch above.
    const AuthSession session = outcome->as<SignUpOutcome::Session>()->session;
    env_.sessionManager()->install(session);
    sessionQueue_->sync([coordinator = env_.coordinator()] { coordinator->sessionDidSignIn(); });
    onUiThread([this] {
        // A new account answers the questionnaire; unlike a sign-in it leaves "seen" alone.
        if (auto key = userKey("kavrel_questionnaire_pending")) defaults().setBool(true, *key);
    });
    postSignInBlocking(session, false);
    return std::nullopt;
}

}  // namespace kavrel
