#pragma once

#include "KavrelCore/Auth/AuthSession.hpp"

#include <string>
#include <variant>

namespace kavrel {

/// The result of an e-mail sign-up.
struct SignUpOutcome {
    /// The account is usable at once.
    struct Session {
        AuthSession session;
        bool operator==(const Session&) const = default;
    };
    /// A confirmation mail went to `email`; no session yet.
    struct VerificationEmailSent {
        std::string email;
        bool operator==(const VerificationEmailSent&) const = default;
    };

    using Value = std::variant<Session, VerificationEmailSent>;
    Value value;

    template <typename Case>
    const Case* as() const {
        return std::get_if<Case>(&value);
    }
    template <typename Case>
    bool is() const {
        return std::holds_alternative<Case>(value);
    }

    bool operator==(const SignUpOutcome&) const = default;
};

}  // namespace kavrel
