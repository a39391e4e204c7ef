#pragma once

#include "KavrelCore/Support/Clock.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kavrel {

/// The backend's view of a change of sign-in address.
struct EmailChangeStatus {
    /// The new address waiting for confirmation; absent when no change is pending.
    std::optional<std::string> pendingEmail;
    /// The backend's confirmation state, passed on unread; 0 when not reported.
    int confirmStatus = 0;
    /// When the confirmation mail was sent; the resend cool-down counts from it.
    std::optional<Date> sentAt;

    /// No pending address, confirmation state 0, no sending time.
    static EmailChangeStatus none() { return {}; }

    bool hasPendingEmail() const { return pendingEmail.has_value(); }

    /// Reads the answer of the status procedure: an object, or an array whose first element is
    /// an object; an empty array or JSON null means no pending change. Anything else (not JSON,
    /// a pending address that is not text) cannot be read: the failure carries the reason, so a
    /// garbled answer is never taken for a confirmed change.
    static std::expected<EmailChangeStatus, std::string> fromStatusReply(std::string_view body);

    bool operator==(const EmailChangeStatus&) const = default;
};

}  // namespace kavrel
