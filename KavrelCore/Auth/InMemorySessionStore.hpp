/*
 * Declares a session store that starts with the session it is given, or empty, and loses what it
 * holds when it is destroyed.
 */
#pragma once

#include "KavrelCore/Auth/SessionStore.hpp"

#include <mutex>

namespace kavrel {

/// Keeps the session in memory only.
class InMemorySessionStore final : public SessionStore {
public:
    explicit InMemorySessionStore(std::optional<AuthSession> session = std::nullopt);

    std::optional<AuthSession> load() override;
    void save(const AuthSession& session) override;
    void clear() override;

private:
    std::mutex lock_;
    std::optional<AuthSession> session_;
};

}  // namespace kavrel
