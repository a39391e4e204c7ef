#pragma once

#include "KavrelCore/Account/UserProfile.hpp"
#include "KavrelCore/Networking/APIError.hpp"

#include <expected>
#include <optional>
#include <string>

namespace kavrel {

/// The signed-in user's profile. Calls block; make them from a worker thread.
class ProfileService {
public:
    virtual ~ProfileService() = default;
    virtual std::expected<UserProfile, APIError> loadProfile() = 0;
    /// Writes the fields that are given, then answers the profile as read back.
    virtual std::expected<UserProfile, APIError> updateProfile(const std::optional<std::string>& fullName,
                                                               const std::optional<std::string>& jobTitle,
                                                               const std::optional<std::string>& company) = 0;
};

}  // namespace kavrel
