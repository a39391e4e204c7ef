#pragma once

#include "KavrelCore/Support/Clock.hpp"

#include <optional>
#include <string>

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

    bool operator==(const AuthUser&) const = default;
};

/// Keys "id", "email", "workProfile", "createdAt"; the two optional ones are left out when absent.
void to_json(nlohmann::json& json, const AuthUser& user);
/// "id" and "email" are required strings; "workProfile" and "createdAt" may be absent or null.
/// Throws nlohmann's errors or CoreJSON::DecodingError for a bad date.
void from_json(const nlohmann::json& json, AuthUser& user);

}  // namespace kavrel
