#pragma once

#include "KavrelCore/Auth/AccountLinkRequirement.hpp"
#include "KavrelCore/Auth/OAuthProvider.hpp"

#include <optional>

namespace kavrel {

/// The onboarding screen to show. Two steps carry a value: the provider of a browser sign-in
/// being waited for, and the account link to confirm.
struct OnboardingStep {
    enum class Kind { oauthWaiting, accountLink, welcome, emailLogin, emailSignup, referral, fit, ready, permissions, audioTest };

    Kind kind = Kind::welcome;
    std::optional<OAuthProvider> provider;            ///< only for oauthWaiting
    std::optional<AccountLinkRequirement> requirement;  ///< only for accountLink

    static OnboardingStep oauthWaiting(OAuthProvider provider) { return {Kind::oauthWaiting, provider, std::nullopt}; }
    static OnboardingStep accountLink(AccountLinkRequirement requirement) {
        return {Kind::accountLink, std::nullopt, std::move(requirement)};
    }
    static OnboardingStep welcome() { return {Kind::welcome, std::nullopt, std::nullopt}; }
    static OnboardingStep emailLogin() { return {Kind::emailLogin, std::nullopt, std::nullopt}; }
    static OnboardingStep emailSignup() { return {Kind::emailSignup, std::nullopt, std::nullopt}; }
    static OnboardingStep referral() { return {Kind::referral, std::nullopt, std::nullopt}; }
    static OnboardingStep fit() { return {Kind::fit, std::nullopt, std::nullopt}; }
    static OnboardingStep ready() { return {Kind::ready, std::nullopt, std::nullopt}; }
    static OnboardingStep permissions() { return {Kind::permissions, std::nullopt, std::nullopt}; }
    static OnboardingStep audioTest() { return {Kind::audioTest, std::nullopt, std::nullopt}; }

    bool is(Kind other) const { return kind == other; }
    /// A step of the onboarding after the sign-in: the window shows it instead of the app.
    bool holdsSignedInWindow() const {
        return kind == Kind::referral || kind == Kind::fit || kind == Kind::ready || kind == Kind::permissions ||
               kind == Kind::audioTest;
    }
    bool operator==(const OnboardingStep&) const = default;
};

}  // namespace kavrel
