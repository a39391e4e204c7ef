#pragma once

#include "KavrelCore/Auth/AccountLinkConfirmResult.hpp"
#include "KavrelCore/Auth/AuthError.hpp"
#include "KavrelCore/Auth/AuthFailure.hpp"
#include "KavrelCore/Auth/AuthSession.hpp"
#include "KavrelCore/Auth/OAuthOutcome.hpp"
#include "KavrelCore/Auth/OAuthProvider.hpp"
#include "KavrelCore/Auth/PreparedOAuthFlow.hpp"
#include "KavrelCore/Auth/SignUpOutcome.hpp"
#include "KavrelCore/Networking/APIError.hpp"

#include <expected>
#include <map>
#include <optional>
#include <string>

namespace kavrel {

/// How the application talks to the backend about accounts. Every call blocks (make it from a
/// worker thread), sends what it is given and keeps no state: callers install and store what
/// comes back. Implemented by `LiveAuthService` and by the mock backend.
class AuthService {
public:
    virtual ~AuthService() = default;

    /// Prepares a browser sign-in: a fresh PKCE verifier and the provider's address to open.
    virtual std::expected<PreparedOAuthFlow, AuthError> prepareOAuth(OAuthProvider provider,
                                                                     const std::optional<std::string>& inviteToken) = 0;
    /// Exchanges the code of the browser sign-in's callback. Refusals of the backend are
    /// outcomes; only a call that got no answer fails (`exchangeFailed`).
    virtual std::expected<OAuthOutcome, AuthError> exchangeOAuthCode(const std::string& code,
                                                                     const std::string& codeVerifier) = 0;
    /// Confirms an account link, proven by `accessToken` (the proof session's token) or, without
    /// one, by the signed-in user's token. The backend's refusals are results; a call that got
    /// no answer fails with the backend client's error.
    virtual std::expected<AccountLinkConfirmResult, APIError> confirmAccountLink(
        const std::string& linkToken, const std::optional<std::string>& accessToken) = 0;
    /// `confirmAccountLink` with the signed-in user's token.
    std::expected<AccountLinkConfirmResult, APIError> confirmAccountLink(const std::string& linkToken) {
        return confirmAccountLink(linkToken, std::nullopt);
    }

    virtual std::expected<AuthSession, AuthFailure> signIn(const std::string& email, const std::string& password) = 0;
    virtual std::expected<SignUpOutcome, AuthFailure> signUp(const std::string& email, const std::string& password,
                                                             const std::string& fullName) = 0;
    /// Sets the given keys of the account's metadata ("referral_source", "work_profile").
    virtual std::expected<void, AuthFailure> updateUserMetadata(const std::map<std::string, std::string>& metadata,
                                                                const std::string& accessToken) = 0;
    /// A new session for the refresh token; `refreshRejected` when the session is over.
    virtual std::expected<AuthSession, AuthFailure> refresh(const std::string& refreshToken) = 0;
    /// Revokes the session at the backend; never fails (the caller has signed out locally).
    virtual void signOut(const std::string& accessToken) = 0;
};

}  // namespace kavrel
