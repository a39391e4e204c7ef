#pragma once

#include "KavrelCore/Account/EmailChangeError.hpp"
#include "KavrelCore/Account/EmailChangeStatus.hpp"
#include "KavrelCore/Networking/APIError.hpp"

#include <expected>
#include <optional>
#include <string>
#include <variant>

namespace kavrel {

/// A refused cancellation (`EmailChangeError`) or a failed call (`APIError`).
using EmailChangeFailure = std::variant<EmailChangeError, APIError>;

/// The backend side of a change of sign-in address. Calls block; make them from a worker
/// thread. Safe to call from any thread.
class EmailChangeService {
public:
    virtual ~EmailChangeService() = default;

    /// Asks the backend to mail a confirmation link to the new address.
    virtual std::expected<void, EmailChangeError> sendEmailChange(const std::string& newEmail,
                                                                  const std::optional<std::string>& password) = 0;
    /// The backend's current view of the change. An answer that cannot be read is a failure.
    virtual std::expected<EmailChangeStatus, APIError> status() = 0;
    /// Withdraws a pending change.
    virtual std::expected<void, EmailChangeFailure> cancel() = 0;
};

}  // namespace kavrel
