/*
 * Holds at most one pending address change and moves it through send, poll and cancel. A send
 * stores the change and restarts the poll count; status() advances that count and may itself clear
 * the change. lock_ covers the change, the count and the threshold together.
 */
#include "KavrelCore/Mocks/MockEmailChangeService.hpp"

#include "KavrelCore/Support/EmailValidator.hpp"

namespace kavrel {

MockEmailChangeService::MockEmailChangeService(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

std::expected<void, EmailChangeError> MockEmailChangeService::sendEmailChange(
    const std::string& newEmail, const std::optional<std::string>& /*password*/) {
    if (!EmailValidator::isValid(newEmail)) {
        return std::unexpected(EmailChangeError{EmailChangeErrorCode::invalidEmail, std::nullopt});
    }
    const auto sentAt = clock_->now();
    std::lock_guard guard(lock_);
    emailChange_ = EmailChangeStatus{EmailValidator::normalized(newEmail), 0, sentAt};
    // A replacement change needs the full number of polls again. cancel() can leave the count
    // alone because every accepted send resets it here.
    pollCount_ = 0;
    return {};
}

std::expected<EmailChangeStatus, APIError> MockEmailChangeService::status() {
    std::lock_guard guard(lock_);
    if (emailChange_.hasPendingEmail() && autoConfirmAfterPolls_ >= 1) {
        ++pollCount_;
        // With a threshold of 2, the first poll answers pending and the second already answers
        // none.
        if (pollCount_ >= autoConfirmAfterPolls_) emailChange_ = EmailChangeStatus::none();
    }
    return emailChange_;
}

std::expected<void, EmailChangeFailure> MockEmailChangeService::cancel() {
    std::lock_guard guard(lock_);
    emailChange_ = EmailChangeStatus::none();
    return {};
}

int MockEmailChangeService::autoConfirmAfterPolls() const {
    std::lock_guard guard(lock_);
    return autoConfirmAfterPolls_;
}

void MockEmailChangeService::setAutoConfirmAfterPolls(int polls) {
    std::lock_guard guard(lock_);
    autoConfirmAfterPolls_ = polls;
}

}  // namespace kavrel
