#pragma once

#include "KavrelCore/Auth/AuthUser.hpp"

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace kavrel {

/// A signed-in session: the tokens and the account they belong to.
struct AuthSession {
    std::string accessToken;
    std::string refreshToken;
    /// The access token's expiry in seconds since 1970 (a number, not a date).
    double expiresAt = 0;
    AuthUser user;

    /// A session counts as expired 30 s before its expiry time, and at exactly that moment.
    bool isExpired(Date now) const;

    bool operator==(const AuthSession&) const = default;
};

/// Seconds since 1970 of a date, with the fraction.
double secondsSince1970(Date date);

/// Keys "accessToken", "refreshToken", "expiresAt", "user": the form of the stored session.
void to_json(nlohmann::json& json, const AuthSession& session);
/// All four keys are required; a missing or mistyped one throws.
void from_json(const nlohmann::json& json, AuthSession& session);

}  // namespace kavrel
