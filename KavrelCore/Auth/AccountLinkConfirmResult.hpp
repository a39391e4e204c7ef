/*
 * Holds the outcome of a link confirmation as exactly one of six cases, so a result can never be a
 * success and a refusal at once. Cases without data tell all by their type. A caller tests for a
 * case with is, or fetches it with as.
 */
#pragma once

#include <optional>
#include <string>
#include <variant>

namespace kavrel {

/// The result of confirming an account link.
struct AccountLinkConfirmResult {
    struct Success {
        /// The method that was linked, when the backend named it.
        std::optional<std::string> linkedProvider;
        bool operator==(const Success&) const = default;
    };
    struct Error {
        std::optional<std::string> message;
        bool operator==(const Error&) const = default;
    };
    struct WrongProvider {
        bool operator==(const WrongProvider&) const = default;
    };
    struct Expired {
        bool operator==(const Expired&) const = default;
    };
    struct RateLimited {
        bool operator==(const RateLimited&) const = default;
    };
    struct Unauthenticated {
        bool operator==(const Unauthenticated&) const = default;
    };

    using Value = std::variant<Success, Error, WrongProvider, Expired, RateLimited, Unauthenticated>;
    Value value;

    // Null when another case is held. The pointer leads into this result, so it must not outlive
    // it.
    template <typename Case>
    const Case* as() const {
        return std::get_if<Case>(&value);
    }
    template <typename Case>
    bool is() const {
        return std::holds_alternative<Case>(value);
    }

    bool operator==(const AccountLinkConfirmResult&) const = default;
};

}  // namespace kavrel
