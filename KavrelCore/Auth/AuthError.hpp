#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace kavrel {

/// The failures of the sign-in service and of the session refresh. Only `prepareFailed`,
/// `exchangeFailed` and `unknown` carry a text (a reason for the log or an error line); the
/// application chooses what to show for each kind.
struct AuthError {
    enum class Kind {
        prepareFailed,
        exchangeFailed,
        unknown,
        cancelled,
        invalidCredentials,
        emailNotVerified,
        emailTaken,
        weakPassword,
        rateLimited,
        network,
        /// The backend refused the refresh token: the session is over.
        refreshRejected,
    };

    Kind kind = Kind::unknown;
    std::string text;

    AuthError() = default;
    explicit AuthError(Kind kind, std::string text = {}) : kind(kind), text(std::move(text)) {}

    static AuthError prepareFailed(std::string text) { return AuthError(Kind::prepareFailed, std::move(text)); }
    static AuthError exchangeFailed(std::string text) { return AuthError(Kind::exchangeFailed, std::move(text)); }
    static AuthError unknown(std::string text) { return AuthError(Kind::unknown, std::move(text)); }

    bool operator==(const AuthError&) const = default;
};

/// The kind's name as written above ("refreshRejected"), for logs.
std::string_view toString(AuthError::Kind kind);
/// The kind's name, and the text after ": " when there is one.
std::string describe(const AuthError& error);

}  // namespace kavrel
