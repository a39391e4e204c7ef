#pragma once

#include "KavrelCore/Account/ProfileService.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kavrel {

class SessionManager;

/// The signed-in user's profile in memory: the account of the session, named "Demo Gebruiker"
/// until a new name is saved. Every launch starts afresh.
class MockProfileService final : public ProfileService {
public:
    static constexpr const char* demoFullName = "Demo Gebruiker";

    explicit MockProfileService(std::shared_ptr<SessionManager> sessions);

    /// The session's account with what was saved for it; unauthenticated without a session.
    std::expected<UserProfile, APIError> loadProfile() override;
    std::expected<UserProfile, APIError> updateProfile(const std::optional<std::string>& fullName,
                                                       const std::optional<std::string>& jobTitle,
                                                       const std::optional<std::string>& company) override;

private:
    std::shared_ptr<SessionManager> sessions_;
    std::mutex lock_;
    std::map<std::string, UserProfile> saved_;  // by user id
};

}  // namespace kavrel
