#pragma once

#include "KavrelCore/Auth/AuthService.hpp"
#include "KavrelCore/Networking/HTTPClient.hpp"
#include "KavrelCore/Networking/SupabaseFunctionClient.hpp"
#include "KavrelCore/Support/AppConfig.hpp"
#include "KavrelCore/Support/CoreLogger.hpp"

#include <memory>
#include <string_view>

namespace kavrel {

/// The sign-in service against the hosted backend: the authentication endpoints straight
/// through `HTTPClient` (one request per call, no retry, no token provider), and the browser
/// sign-in and account-link functions through the edge-function client.
class LiveAuthService final : public AuthService {
public:
    LiveAuthService(AppConfig config, std::shared_ptr<HTTPClient> http,
                    std::shared_ptr<SupabaseFunctionClient> functions, std::shared_ptr<CoreLogger> logger);

    std::expected<PreparedOAuthFlow, AuthError> prepareOAuth(OAuthProvider provider,
                                                             const std::optional<std::string>& inviteToken) override;
    std::expected<OAuthOutcome, AuthError> exchangeOAuthCode(const std::string& code,
                                                             const std::string& codeVerifier) override;
    using AuthService::confirmAccountLink;
    std::expected<AccountLinkConfirmResult, APIError> confirmAccountLink(
        const std::string& linkToken, const std::optional<std::string>& accessToken) override;
    std::expected<AuthSession, AuthFailure> signIn(const std::string& email, const std::string& password) override;
    std::expected<SignUpOutcome, AuthFailure> signUp(const std::string& email, const std::string& password,
                                                     const std::string& fullName) override;
    std::expected<void, AuthFailure> updateUserMetadata(const std::map<std::string, std::string>& metadata,
                                                        const std::string& accessToken) override;
    std::expected<AuthSession, AuthFailure> refresh(const std::string& refreshToken) override;
    void signOut(const std::string& accessToken) override;

    /// Reads a code-exchange answer, with the wall clock for a missing expiry.
    OAuthOutcome parseOutcome(std::string_view body) const;

private:
    struct Call;
    /// Sends one request to an authentication endpoint; the answer, or why nothing was sent
    /// (no answer counts as `network`).
    std::expected<HTTPResponse, AuthFailure> send(const Call& call) const;

    AppConfig config_;
    std::shared_ptr<HTTPClient> http_;
    std::shared_ptr<SupabaseFunctionClient> functions_;
    std::shared_ptr<CoreLogger> logger_;
};

}  // namespace kavrel
