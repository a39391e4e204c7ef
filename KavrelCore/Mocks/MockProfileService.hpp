#pragma once

#include "KavrelCore/Account/ProfileService.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kavrel {

class MockAuthService;
class SessionManager;

/// The signed-in user's profile in memory: the account of the session, named as the mock
/// accounts know it (the demonstration account "Demo Gebruiker", a new account as typed at its
/// sign-up) until a new name is saved. Every launch starts afresh.
class MockProfileService final : public ProfileService {
public:
    MockProfileService(std::shared_ptr<SessionManager> sessions, std::shared_ptr<const MockAuthService> accounts);

    /// The session's account with what was saved for it; unauthenticated without a session.
    std::expected<UserProfile, APIError> loadProfile() override;
    std::expected<UserProfile, APIError> updateProfile(const std::optional<std::string>& fullName,
                                                       const std::optional<std::string>& jobTitle,
                                                       const std::optional<std::string>& company) override;

private:
    std::shared_ptr<SessionManager> sessions_;
    std::shared_ptr<const MockAuthService> accounts_;
    std::mutex lock_;
    std::map<std::string, UserProfile> saved_;  // by user id
};

}  // namespace kavrel
