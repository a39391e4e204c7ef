#pragma once

#include "KavrelCore/Auth/AuthError.hpp"
#include "KavrelCore/Networking/APIError.hpp"

#include <string>
#include <variant>

namespace kavrel {

/// What a sign-in call or a session refresh fails with: one of the sign-in errors, which the
/// screens explain, or a failure passed on as it came (an answer that does not decode is
/// `APIError::decoding`, a body that cannot be encoded `APIError::encoding`).
using AuthFailure = std::variant<AuthError, APIError>;

/// The sign-in error inside, or nothing when the failure is of another kind.
inline const AuthError* authErrorOf(const AuthFailure& failure) { return std::get_if<AuthError>(&failure); }

/// True when the failure is that sign-in error kind.
inline bool isAuthError(const AuthFailure& failure, AuthError::Kind kind) {
    const AuthError* error = authErrorOf(failure);
    return error && error->kind == kind;
}

/// For log lines; never meant for the user.
std::string describe(const AuthFailure& failure);

}  // namespace kavrel
