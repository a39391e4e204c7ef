#pragma once

#include "KavrelCore/Auth/AuthSession.hpp"

#include <optional>

namespace kavrel {

/// Where the session manager keeps the signed-in session between launches. No operation fails
/// loudly: each implementation deals with its own failures, and at worst the session lives in
/// memory only.
class SessionStore {
public:
    virtual ~SessionStore() = default;
    /// The stored session, or nothing.
    virtual std::optional<AuthSession> load() = 0;
    /// Stores the session, replacing any earlier one.
    virtual void save(const AuthSession& session) = 0;
    /// Removes the stored session; clearing an empty store is no failure.
    virtual void clear() = 0;
    /// Ends a call that is waiting (on a keyring prompt nobody answers, say) and makes every later
    /// call give up at once: for a quit that must not wait for ever. Nothing by default.
    virtual void abandonWaits() {}
};

}  // namespace kavrel
