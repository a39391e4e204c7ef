#pragma once

#include "KavrelCore/Support/Clock.hpp"

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kavrel {

/// The signed-in user.
struct AuthUser {
    std::string id;
    std::string email;
    /// The work-profile answer kept in the account's metadata ("work_profile"); a `FitOption`
    /// raw value when the questionnaire set it.
    std::optional<std::string> workProfile;
    std::optional<Date> createdAt;
    /// The outside sign-in providers the account has ("google", "azure"), from the session's
    /// identities; empty for an account that signs in with a password only.
    std::vector<std::string> identityProviders = {};

    bool operator==(const AuthUser&) const = default;
};

/// Keys "id", "email", "workProfile", "createdAt", "identityProviders"; the optional ones (and an
/// empty list of providers) are left out when absent.
void to_json(nlohmann::json& json, const AuthUser& user);
/// "id" and "email" are required strings; "workProfile", "createdAt" and "identityProviders" may
/// be absent or null.
/// Throws nlohmann's errors or CoreJSON::DecodingError for a bad date.
void from_json(const nlohmann::json& json, AuthUser& user);

}  // namespace kavrel
