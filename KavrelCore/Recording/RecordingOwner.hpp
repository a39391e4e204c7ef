#pragma once

#include "KavrelCore/Auth/AuthUser.hpp"

#include <optional>
#include <string>

namespace kavrel::RecordingOwner {

/// Who a recovery record belongs to: the user's id; for a session without one, "email-sha256:"
/// and the SHA-256 (lower-case hex) of the signed-in address as `EmailValidator::normalized`
/// gives it, so the recording still comes back to the one who made it. Nothing when the user
/// has neither: a record without an owner is reopened for no one.
std::optional<std::string> of(const AuthUser& user);

}  // namespace kavrel::RecordingOwner
