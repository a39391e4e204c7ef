#pragma once

#include "KavrelCore/Auth/SessionStore.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace kavrel {

/// Runs the writes of a store whose calls block (the Secret Service) on a thread of its own.
///
/// `save` and `clear` return at once, so the session manager can call them under its lock and
/// from any thread; the writes reach the inner store in the order they were handed over, and
/// only the newest write still waiting is kept (an older one would be overwritten anyway).
/// `load` first waits for the writes handed over before it. Destroying the store finishes the
/// pending write, so a sign-out just before quitting still reaches the inner store.
///
/// `preload` reads the stored session on the worker ahead of time, so that an application can
/// show its window while the Secret Service answers (which can take as long as the user needs to
/// unlock the keyring) and build what needs the session once the answer is in. A read ahead
/// that nobody waits for any more when the store goes is given up.
class BackgroundSessionStore final : public SessionStore {
public:
    explicit BackgroundSessionStore(std::shared_ptr<SessionStore> inner);
    ~BackgroundSessionStore() override;

    BackgroundSessionStore(const BackgroundSessionStore&) = delete;
    BackgroundSessionStore& operator=(const BackgroundSessionStore&) = delete;

    /// Starts reading the inner store on the worker and calls `loaded` there once the answer is
    /// in. The next `load` takes that answer (waiting for it while it is still coming) instead of
    /// reading again; a write handed over meanwhile makes it stale, and `load` reads afresh.
    /// While a read ahead is under way, `loaded` waits for its answer instead of starting
    /// another; when that answer is already in and not yet taken, `loaded` is called at once, on
    /// the calling thread.
    void preload(std::function<void()> loaded);

    std::optional<AuthSession> load() override;
    void save(const AuthSession& session) override;
    void clear() override;

    /// Blocks until every write handed over so far has reached the inner store, or `limit` has
    /// passed: then the inner store abandons its waits, and the writes still open are given up.
    /// False when it had to give up.
    bool flush(std::chrono::milliseconds limit);

private:
    void hand(std::optional<AuthSession> write);
    void run(std::stop_token stop);
    /// Reads the inner store for `preload`; called on the worker with the lock held.
    void readAhead(std::unique_lock<std::mutex>& lock);

    std::shared_ptr<SessionStore> inner_;
    std::mutex lock_;
    std::condition_variable_any changed_;
    /// The newest write not yet started: a session to save, or nothing for a clear.
    std::optional<std::optional<AuthSession>> pending_;
    bool writing_ = false;
    /// A read ahead is asked for and not yet started.
    bool preloadWanted_ = false;
    /// Called once the read ahead asked for or under way has its answer.
    std::vector<std::function<void()>> whenPreloaded_;
    bool preloading_ = false;
    /// The answer of the finished read ahead, until a `load` takes it or a write makes it stale.
    std::optional<std::optional<AuthSession>> preloaded_;
    /// Counts writes handed over, so a read that overlapped one is known to be stale.
    std::uint64_t writesHanded_ = 0;
    std::jthread worker_;
};

}  // namespace kavrel
