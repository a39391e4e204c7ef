/*
 * Turns sign-in errors into log text: the kind gives the name, and an attached text follows it.
 */
#include "KavrelCore/Auth/AuthError.hpp"

namespace kavrel {

std::string_view toString(AuthError::Kind kind) {
    using Kind = AuthError::Kind;
    // There is no default label, so a compiler that checks enum switches can point out a kind
    // added without a name.
    switch (kind) {
    case Kind::prepareFailed: return "prepareFailed";
    case Kind::exchangeFailed: return "exchangeFailed";
    case Kind::unknown: return "unknown";
    case Kind::cancelled: return "cancelled";
    case Kind::invalidCredentials: return "invalidCredentials";
    case Kind::emailNotVerified: return "emailNotVerified";
    case Kind::emailTaken: return "emailTaken";
    case Kind::weakPassword: return "weakPassword";
    case Kind::rateLimited: return "rateLimited";
    case Kind::network: return "network";
    case Kind::refreshRejected: return "refreshRejected";
    }
    return "unknown";
}

std::string describe(const AuthError& error) {
    std::string text(toString(error.kind));
    // A prepareFailed with the text "no answer" gives "prepareFailed: no answer".
    if (!error.text.empty()) {
        text += ": " + error.text;
    }
    return text;
}

}  // namespace kavrel
