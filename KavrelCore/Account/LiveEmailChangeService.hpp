#pragma once

#include "KavrelCore/Account/EmailChangeService.hpp"
#include "KavrelCore/Networking/SupabaseFunctionClient.hpp"
#include "KavrelCore/Networking/SupabaseRestClient.hpp"

#include <memory>

namespace kavrel {

/// The change of sign-in address over the functions "send-email-change" and
/// "cancel-email-change" and the procedure "get_email_change_status". Keeps no state.
class LiveEmailChangeService final : public EmailChangeService {
public:
    LiveEmailChangeService(std::shared_ptr<SupabaseFunctionClient> functions, std::shared_ptr<SupabaseRestClient> rest);

    std::expected<void, EmailChangeError> sendEmailChange(const std::string& newEmail,
                                                          const std::optional<std::string>& password) override;
    std::expected<EmailChangeStatus, APIError> status() override;
    std::expected<void, EmailChangeFailure> cancel() override;

private:
    std::shared_ptr<SupabaseFunctionClient> functions_;
    std::shared_ptr<SupabaseRestClient> rest_;
};

}  // namespace kavrel
