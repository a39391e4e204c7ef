/*
 * Serves a profile built from the current session until an update stores one under the user's id.
 * updateProfile() goes through loadProfile(), so both share the session check and the same
 * starting values. lock_ guards saved_.
 */
#include "KavrelCore/Mocks/MockProfileService.hpp"

#include "KavrelCore/Auth/SessionManager.hpp"
#include "KavrelCore/Mocks/MockAuthService.hpp"

namespace kavrel {

MockProfileService::MockProfileService(std::shared_ptr<SessionManager> sessions,
                                       std::shared_ptr<const MockAuthService> accounts)
    : sessions_(std::move(sessions)), accounts_(std::move(accounts)) {}

std::expected<UserProfile, APIError> MockProfileService::loadProfile() {
    const auto session = sessions_->session();
    if (!session) return std::unexpected(APIError::unauthenticated());
    std::lock_guard guard(lock_);
    // A saved profile is returned whole, so after any update the session's address and the
    // account's name are no longer consulted for this user.
    if (const auto found = saved_.find(session->user.id); found != saved_.end()) return found->second;
    UserProfile profile;
    profile.userId = session->user.id;
    profile.email = session->user.email;
    profile.fullName = accounts_->fullName(profile.email);
    return profile;
}

std::expected<UserProfile, APIError> MockProfileService::updateProfile(const std::optional<std::string>& fullName,
                                                                       const std::optional<std::string>& jobTitle,
                                                                       const std::optional<std::string>& company) {
    // Called before taking lock_, because loadProfile() locks the same non-recursive mutex and
    // would otherwise deadlock.
    auto profile = loadProfile();
    if (!profile) return profile;
    // An absent value leaves the field as it was, while an empty string is stored.
    if (fullName) profile->fullName = fullName;
    if (jobTitle) profile->jobTitle = jobTitle;
    if (company) profile->company = company;
    std::lock_guard guard(lock_);
    saved_[profile->userId] = *profile;
    return profile;
}

}  // namespace kavrel
