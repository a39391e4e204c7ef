/*
 * Copies one optional session in and out under a mutex, so several threads can share the store;
 * load leaves the session in place.
 */
#include "KavrelCore/Auth/InMemorySessionStore.hpp"

namespace kavrel {

InMemorySessionStore::InMemorySessionStore(std::optional<AuthSession> session) : session_(std::move(session)) {}

std::optional<AuthSession> InMemorySessionStore::load() {
    std::lock_guard guard(lock_);
    return session_;
}

void InMemorySessionStore::save(const AuthSession& session) {
    std::lock_guard guard(lock_);
    session_ = session;
}

void InMemorySessionStore::clear() {
    std::lock_guard guard(lock_);
    session_.reset();
}

}  // namespace kavrel
