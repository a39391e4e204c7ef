#pragma once

#include "KavrelCore/Auth/AccountLinkRequirement.hpp"
#include "KavrelCore/Auth/AuthSession.hpp"
#include "KavrelCore/Auth/OAuthErrorCode.hpp"

#include <optional>
#include <string>
#include <variant>

namespace kavrel {

/// The result of one browser sign-in.
struct OAuthOutcome {
    /// Signed in.
    struct Session {
        AuthSession session;
        bool operator==(const Session&) const = default;
    };
    /// The account exists with another method; the link must be confirmed first.
    struct AccountLinkRequired {
        AccountLinkRequirement requirement;
        bool operator==(const AccountLinkRequired&) const = default;
    };
    /// The sign-in failed; `existingProvider` names the account's method when the backend gave it.
    struct Error {
        OAuthErrorCode code = OAuthErrorCode::unknown;
        std::optional<std::string> message;
        std::optional<std::string> existingProvider;
        bool operator==(const Error&) const = default;
    };
    /// The sign-in has to continue at this address.
    struct ExternalRedirect {
        std::string url;
        bool operator==(const ExternalRedirect&) const = default;
    };
    /// A pending account link was completed.
    struct LinkSuccess {
        bool operator==(const LinkSuccess&) const = default;
    };
    /// The user or the application stopped the flow.
    struct Cancelled {
        bool operator==(const Cancelled&) const = default;
    };

    using Value = std::variant<Session, AccountLinkRequired, Error, ExternalRedirect, LinkSuccess, Cancelled>;
    Value value;

    template <typename Case>
    const Case* as() const {
        return std::get_if<Case>(&value);
    }
    template <typename Case>
    bool is() const {
        return std::holds_alternative<Case>(value);
    }

    bool operator==(const OAuthOutcome&) const = default;
};

}  // namespace kavrel
