#pragma once

#include "KavrelCore/Auth/AuthService.hpp"
#include "KavrelCore/Support/Clock.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kavrel {

/// The sign-in service of mock mode: password accounts, sessions and user metadata in memory,
/// a simulated browser sign-in and account link; it sends nothing anywhere.
///
/// Every session carries the configured access token and the refresh token of its account:
/// the demo account's is the configured one, any other account gets a random one when its
/// first session is made. A refresh answers a new session of the account that owns the token.
/// The name typed at sign-up is kept, so the mock profile greets the new account by it.
/// Thread-safe: one lock guards the accounts, names, tokens, metadata and `nextOutcome`.
class MockAuthService final : public AuthService {
public:
    /// The account that the browser sign-in and the demo refresh token stand for.
    static constexpr const char* demoEmail = "demo@kavrey.example";
    /// The demo account's name, as its profile and its member row show it.
    static constexpr const char* demoFullName = "Demo Gebruiker";

    struct DemoTokens {
        std::string accessToken;
        std::string refreshToken;
    };

    /// `passwordAccounts` maps normalised addresses to passwords. `wallClock` dates the
    /// sessions' expiry (the system clock in the application).
    MockAuthService(std::map<std::string, std::string> passwordAccounts, DemoTokens tokens,
                    std::shared_ptr<Clock> wallClock = std::make_shared<SystemClock>());

    /// A session for an address: the configured access token, the account's refresh token,
    /// expiry one hour from now, and the user "mock-user-" with a number from 0 to 999 that
    /// the SHA-256 digest of the normalised address decides (the same in every run).
    AuthSession demoSession(const std::string& email);

    /// The user id of an address's sessions.
    static std::string userId(const std::string& email);

    /// The name of the account of `email`: the one typed at its sign-up, the demo name for the
    /// demo account; none for any other address or a blank name.
    std::optional<std::string> fullName(const std::string& email) const;

    /// The outcome of the next code exchange, once; for tests. The application never sets it.
    void setNextOutcome(std::optional<OAuthOutcome> outcome);
    /// The user metadata received so far.
    std::map<std::string, std::string> userMetadata() const;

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

private:
    /// A session for a normalised address; the lock must be held.
    AuthSession sessionLocked(const std::string& address);
    /// The refresh token of a normalised address, made on first use; the lock must be held.
    std::string refreshTokenLocked(const std::string& address);

    std::shared_ptr<Clock> wallClock_;
    const std::string accessToken_;

    mutable std::mutex lock_;
    std::optional<OAuthOutcome> nextOutcome_;
    std::map<std::string, std::string> passwordAccounts_;
    std::map<std::string, std::string> userMetadata_;
    /// Names typed at sign-up, by normalised address.
    std::map<std::string, std::string> fullNames_;
    /// Refresh token by normalised address, and its owner by token.
    std::map<std::string, std::string> refreshTokens_;
    std::map<std::string, std::string> refreshTokenOwners_;
};

}  // namespace kavrel
