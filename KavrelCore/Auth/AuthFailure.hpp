#pragma once

#include "KavrelCore/Auth/AuthError.hpp"

#include <string>
#include <variant>

namespace kavrel {

/// What a sign-in call or a session refresh fails with.
using AuthFailure = std::variant<AuthError>;

/// The sign-in error inside, or nothing when the failure is of another kind.
inline const AuthError* authErrorOf(const AuthFailure& failure) { return std::get_if<AuthError>(&failure); }

}  // namespace kavrel
