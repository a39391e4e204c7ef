#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kavrel {

/// The signed-in user's profile: one row of the "profiles" table plus the identity providers.
struct UserProfile {
    std::string userId;
    std::string email;
    std::optional<std::string> fullName;
    std::optional<std::string> jobTitle;
    std::optional<std::string> company;
    std::optional<std::string> organizationId;
    /// Outside identity providers the account signs in with; empty means none.
    std::vector<std::string> identityProviders;

    bool isOAuthAccount() const { return !identityProviders.empty(); }

    /// "Google", "Microsoft", or the first provider's name capitalised word by word; none
    /// without providers. The tests are case-sensitive substring tests on the first name.
    std::optional<std::string> primaryOAuthProviderName() const;

    /// Reads a "profiles" row; a column that is missing or not text falls back to the session
    /// user's id and address for "user_id" and "email", and to absent for the others.
    static UserProfile fromRow(const nlohmann::json& row, const std::string& sessionUserId,
                               const std::string& sessionEmail);

    bool operator==(const UserProfile&) const = default;
};

/// Keys are the member names ("userId", "fullName", …); "userId", "email" and
/// "identityProviders" are required when reading.
void to_json(nlohmann::json& json, const UserProfile& profile);
void from_json(const nlohmann::json& json, UserProfile& profile);

}  // namespace kavrel
