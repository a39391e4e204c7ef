#pragma once

#include "KavrelCore/Auth/SessionStore.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace kavrel {

/// Runs the writes of a store whose calls block (the Secret Service) on a thread of its own.
///
/// `save` and `clear` return at once, so the session manager can call them under its lock and
/// from any thread; the writes reach the inner store in the order they were handed over, and
/// only the newest write still waiting is kept (an older one would be overwritten anyway).
/// `load` first waits for the writes handed over before it. Destroying the store finishes the
/// pending write, so a sign-out just before quitting still reaches the inner store.
class BackgroundSessionStore final : public SessionStore {
public:
    explicit BackgroundSessionStore(std::shared_ptr<SessionStore> inner);
    ~BackgroundSessionStore() override;

    BackgroundSessionStore(const BackgroundSessionStore&) = delete;
    BackgroundSessionStore& operator=(const BackgroundSessionStore&) = delete;

    std::optional<AuthSession> load() override;
    void save(const AuthSession& session) override;
    void clear() override;

    /// Blocks until every write handed over so far has reached the inner store.
    void flush();

private:
    void hand(std::optional<AuthSession> write);
    void run(std::stop_token stop);

    std::shared_ptr<SessionStore> inner_;
    std::mutex lock_;
    std::condition_variable_any changed_;
    /// The newest write not yet started: a session to save, or nothing for a clear.
    std::optional<std::optional<AuthSession>> pending_;
    bool writing_ = false;
    std::jthread worker_;
};

}  // namespace kavrel
