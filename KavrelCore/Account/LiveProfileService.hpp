#pragma once

#include "KavrelCore/Account/ProfileService.hpp"
#include "KavrelCore/Auth/SessionManager.hpp"
#include "KavrelCore/Networking/HTTPClient.hpp"
#include "KavrelCore/Networking/SupabaseRestClient.hpp"

#include <memory>

namespace kavrel {

/// The signed-in user's row of the table "profiles". Reads go through the REST client; the
/// update goes over a transport of its own with the current token, without a resend after 401.
///
/// Where the backend says the "job_title" and "company" columns do not exist, both operations
/// try once more without them. Keeps no state.
class LiveProfileService final : public ProfileService {
public:
    /// `http` carries the update (the application gives the live transport).
    LiveProfileService(std::shared_ptr<SupabaseRestClient> rest, std::shared_ptr<SessionManager> session,
                       std::shared_ptr<HTTPClient> http);

    /// The row, or a profile made from the session when the table has none.
    std::expected<UserProfile, APIError> loadProfile() override;
    /// Fails when no row was changed; after a successful write, `loadProfile()`.
    std::expected<UserProfile, APIError> updateProfile(const std::optional<std::string>& fullName,
                                                       const std::optional<std::string>& jobTitle,
                                                       const std::optional<std::string>& company) override;

private:
    struct PatchFailure;
    std::expected<void, PatchFailure> patch(const std::string& url, const nlohmann::json& body);

    std::shared_ptr<SupabaseRestClient> rest_;
    std::shared_ptr<SessionManager> session_;
    std::shared_ptr<HTTPClient> http_;
};

}  // namespace kavrel
