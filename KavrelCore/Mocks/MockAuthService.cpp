/*
 * Answers sign-in, sign-up, refresh and code exchange from maps in memory. Each successful
 * sign-in, sign-up or refresh ends in sessionLocked, which gets the account's refresh token from
 * refreshTokenLocked. Public calls normalise an address before using it, because accounts, names
 * and refresh tokens are looked up by that form. The mutex is not recursive, so the two Locked
 * helpers rely on the caller's lock and must not take it themselves.
 */
#include "KavrelCore/Mocks/MockAuthService.hpp"

#include "KavrelCore/Auth/PKCE.hpp"
#include "KavrelCore/Support/EmailValidator.hpp"
#include "KavrelCore/Support/UnicodeText.hpp"

#include "KavrelCore/Support/Sha256.hpp"

#include <array>

namespace kavrel {

namespace {

constexpr double sessionLifetime = 3600;
constexpr std::size_t shortestPassword = 6;
constexpr const char* signInHost = "https://mock-auth.kavrey.invalid/mock/";

AuthFailure failure(AuthError::Kind kind) { return AuthError(kind); }

}  // namespace

// Only the access token is moved out of tokens, so the refresh token is still intact for the body.
// Entering it in both maps lets the demo account refresh before any sign-in.
MockAuthService::MockAuthService(std::map<std::string, std::string> passwordAccounts, DemoTokens tokens,
                                 std::shared_ptr<Clock> wallClock)
    : wallClock_(std::move(wallClock)),
      accessToken_(std::move(tokens.accessToken)),
      passwordAccounts_(std::move(passwordAccounts)) {
    const std::string demo = EmailValidator::normalized(demoEmail);
    refreshTokens_[demo] = tokens.refreshToken;
    refreshTokenOwners_[tokens.refreshToken] = demo;
}

std::string MockAuthService::userId(const std::string& email) {
    const std::string address = EmailValidator::normalized(email);
    const auto digest = sha256(address);
    std::uint64_t number = 0;
    // Reads the first eight digest bytes as one big-endian number and keeps its last three decimal
    // digits: bytes 00 00 00 00 00 00 04 D2 are 1234 and give "mock-user-234". With 1000 possible
    // ids, different addresses can share one.
    for (int i = 0; i < 8; ++i) number = (number << 8) | digest[static_cast<std::size_t>(i)];
    return "mock-user-" + std::to_string(number % 1000);
}

std::optional<std::string> MockAuthService::fullName(const std::string& email) const {
    const std::string address = EmailValidator::normalized(email);
    // The demo name is a constant, so it is answered without the lock and before any name typed at
    // sign-up.
    if (address == EmailValidator::normalized(demoEmail)) return std::string(demoFullName);
    std::lock_guard guard(lock_);
    const auto name = fullNames_.find(address);
    if (name == fullNames_.end()) return std::nullopt;
    return name->second;
}

AuthSession MockAuthService::demoSession(const std::string& email) {
    std::lock_guard guard(lock_);
    return sessionLocked(EmailValidator::normalized(email));
}

AuthSession MockAuthService::sessionLocked(const std::string& address) {
    AuthSession session;
    session.accessToken = accessToken_;
    session.refreshToken = refreshTokenLocked(address);
    session.expiresAt = secondsSince1970(wallClock_->now()) + sessionLifetime;
    session.user.id = userId(address);
    session.user.email = address;
    return session;
}

// An account's token is made once and then reused, so all its sessions carry the same one and a
// refresh does not replace it.
std::string MockAuthService::refreshTokenLocked(const std::string& address) {
    if (const auto known = refreshTokens_.find(address); known != refreshTokens_.end()) return known->second;
    // A token no one can guess, so a refresh can only reach the account it was issued for.
    std::string token;
    // Draws again if the token already has an owner; otherwise the entry below would hand that
    // owner's token to this address.
    do {
        auto random = PKCE::codeVerifier();
        // Without a random source the account gets no refreshable session at all.
        token = random ? "mock-refresh-" + *random : std::string();
    } while (!token.empty() && refreshTokenOwners_.contains(token));
    // The empty token is not stored, so the account's next session tries the random source again.
    if (token.empty()) return token;
    // Both maps must change together: one finds the token for a session, the other finds the
    // account for a refresh.
    refreshTokens_[address] = token;
    refreshTokenOwners_[token] = address;
    return token;
}

void MockAuthService::setNextOutcome(std::optional<OAuthOutcome> outcome) {
    std::lock_guard guard(lock_);
    nextOutcome_ = std::move(outcome);
}

std::map<std::string, std::string> MockAuthService::userMetadata() const {
    std::lock_guard guard(lock_);
    return userMetadata_;
}

std::expected<PreparedOAuthFlow, AuthError> MockAuthService::prepareOAuth(OAuthProvider provider,
                                                                          const std::optional<std::string>&) {
    // The verifier goes back to the caller and is not kept here; without a random source the flow
    // fails before it starts.
    auto verifier = PKCE::codeVerifier();
    if (!verifier) return std::unexpected(AuthError::prepareFailed(verifier.error()));
    return PreparedOAuthFlow{provider, std::string(signInHost) + std::string(rawValue(provider)), std::move(*verifier)};
}

std::expected<OAuthOutcome, AuthError> MockAuthService::exchangeOAuthCode(const std::string&, const std::string&) {
    std::lock_guard guard(lock_);
    if (nextOutcome_) {
        OAuthOutcome outcome = std::move(*nextOutcome_);
        // Moving the value out leaves the optional engaged, so without this reset the next
        // exchange would return a moved-from outcome.
        nextOutcome_.reset();
        return outcome;
    }
    return OAuthOutcome{OAuthOutcome::Session{sessionLocked(EmailValidator::normalized(demoEmail))}};
}

std::expected<AccountLinkConfirmResult, APIError> MockAuthService::confirmAccountLink(
    const std::string& linkToken, const std::optional<std::string>&) {
    // The literal token "expired" selects the expired answer; any other token succeeds.
    if (linkToken == "expired") return AccountLinkConfirmResult{AccountLinkConfirmResult::Expired{}};
    return AccountLinkConfirmResult{AccountLinkConfirmResult::Success{"microsoft"}};
}

std::expected<AuthSession, AuthFailure> MockAuthService::signIn(const std::string& email, const std::string& password) {
    const std::string address = EmailValidator::normalized(email);
    std::lock_guard guard(lock_);
    const auto account = passwordAccounts_.find(address);
    // An unknown address and a wrong password give the same failure.
    if (account == passwordAccounts_.end() || account->second != password) {
        return std::unexpected(failure(AuthError::Kind::invalidCredentials));
    }
    return sessionLocked(address);
}

std::expected<SignUpOutcome, AuthFailure> MockAuthService::signUp(const std::string& email, const std::string& password,
                                                                  const std::string& fullName) {
    const std::string address = EmailValidator::normalized(email);
    std::lock_guard guard(lock_);
    // Checked before the password length, so a taken address is reported as taken even when the
    // password is also too short.
    if (passwordAccounts_.contains(address)) return std::unexpected(failure(AuthError::Kind::emailTaken));
    // Six characters pass and five are refused.
    if (UnicodeText::characterCount(password) < shortestPassword) return std::unexpected(failure(AuthError::Kind::weakPassword));
    passwordAccounts_[address] = password;
    const std::string name = UnicodeText::trimmed(fullName, UnicodeText::TrimSet::whitespaceAndNewlines);
    // A blank name is not stored, so fullName later answers nothing for this address.
    if (!name.empty()) fullNames_[address] = name;
    return SignUpOutcome{SignUpOutcome::Session{sessionLocked(address)}};
}

std::expected<void, AuthFailure> MockAuthService::updateUserMetadata(const std::map<std::string, std::string>& metadata,
                                                                     const std::string&) {
    std::lock_guard guard(lock_);
    // Merges into one map: given keys are overwritten, and keys from earlier calls stay.
    for (const auto& [key, value] : metadata) userMetadata_[key] = value;
    return {};
}

std::expected<AuthSession, AuthFailure> MockAuthService::refresh(const std::string& refreshToken) {
    std::lock_guard guard(lock_);
    const auto owner = refreshTokenOwners_.find(refreshToken);
    // The empty token is refused explicitly, because the constructor enters whatever refresh token
    // it was given, even an empty one.
    if (refreshToken.empty() || owner == refreshTokenOwners_.end()) {
        return std::unexpected(failure(AuthError::Kind::refreshRejected));
    }
    return sessionLocked(owner->second);
}

// No sessions are tracked here, so signing out changes nothing and the account's refresh token
// still works.
void MockAuthService::signOut(const std::string&) {}

}  // namespace kavrel
