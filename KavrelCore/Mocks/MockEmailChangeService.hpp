#pragma once

#include "KavrelCore/Account/EmailChangeService.hpp"
#include "KavrelCore/Support/Clock.hpp"

#include <memory>
#include <mutex>

namespace kavrel {

/// The change of sign-in address in mock mode, in memory: a valid send makes the change
/// pending, a cancel withdraws it, and with `autoConfirmAfterPolls` set the change counts as
/// confirmed after that many status calls. Any password is accepted. Every answer is immediate.
class MockEmailChangeService final : public EmailChangeService {
public:
    /// `clock` stamps the sending time.
    explicit MockEmailChangeService(std::shared_ptr<Clock> clock);

    /// Fails with `invalidEmail` (no message) for an address the validator refuses; otherwise
    /// replaces any pending change with the trimmed, lower-cased address.
    std::expected<void, EmailChangeError> sendEmailChange(const std::string& newEmail,
                                                          const std::optional<std::string>& password) override;
    std::expected<EmailChangeStatus, APIError> status() override;
    std::expected<void, EmailChangeFailure> cancel() override;

    /// Status calls, while a change is pending, after which it counts as confirmed; 0 or less
    /// never confirms. For tests and demonstrations; the application leaves it at 0.
    int autoConfirmAfterPolls() const;
    void setAutoConfirmAfterPolls(int polls);

private:
    std::shared_ptr<Clock> clock_;
    mutable std::mutex lock_;
    EmailChangeStatus emailChange_;
    int autoConfirmAfterPolls_ = 0;
    int pollCount_ = 0;
};

}  // namespace kavrel
