#pragma once

#include "KavrelCore/Auth/SessionManager.hpp"
#include "KavrelCore/Contacts/ContactService.hpp"
#include "KavrelCore/Networking/SupabaseRestClient.hpp"

#include <memory>

namespace kavrel {

/// The saved contacts of the table "user_contacts". Keeps no state; every listing reads the
/// table again.
class LiveContactService final : public ContactService {
public:
    LiveContactService(std::shared_ptr<SupabaseRestClient> rest, std::shared_ptr<SessionManager> session);

    /// At most 50 contacts of the signed-in user, most used first; `unauthenticated` (nothing
    /// sent) without a session; an answer that does not decode gives an empty list.
    std::expected<std::vector<UserContact>, APIError> listContacts() override;
    /// The backend counts uses itself: nothing to do here.
    void recordUse(const std::vector<FinalizeRecipient>& recipients) override;

private:
    std::shared_ptr<SupabaseRestClient> rest_;
    std::shared_ptr<SessionManager> session_;
};

}  // namespace kavrel
