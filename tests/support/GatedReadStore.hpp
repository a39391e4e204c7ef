#pragma once

#include "KavrelCore/Auth/SessionStore.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace kavrel::test {

/// A session store whose reads wait until the test opens it, as a locked keyring does; counts
/// the reads and remembers the thread of the last one. Writes go through at once. Abandoning
/// its waits ends a waiting read with nothing, as a cancelled prompt does.
class GatedReadStore final : public SessionStore {
public:
    explicit GatedReadStore(std::optional<AuthSession> session) : session_(std::move(session)) {}

    std::optional<AuthSession> load() override {
        std::unique_lock guard(lock_);
        ++reads_;
        readerThread_ = std::this_thread::get_id();
        changed_.notify_all();
        changed_.wait(guard, [&] { return open_ || abandoned_; });
        return open_ ? session_ : std::nullopt;
    }
    void abandonWaits() override {
        {
            std::lock_guard guard(lock_);
            abandoned_ = true;
        }
        changed_.notify_all();
    }
    void save(const AuthSession& session) override {
        std::lock_guard guard(lock_);
        session_ = session;
    }
    void clear() override {
        std::lock_guard guard(lock_);
        session_.reset();
    }

    /// Lets every read waiting now and later through.
    void open() {
        {
            std::lock_guard guard(lock_);
            open_ = true;
        }
        changed_.notify_all();
    }
    bool waitForReads(int count) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(10), [&] { return reads_ >= count; });
    }
    int reads() {
        std::lock_guard guard(lock_);
        return reads_;
    }
    bool abandoned() {
        std::lock_guard guard(lock_);
        return abandoned_;
    }
    std::thread::id readerThread() {
        std::lock_guard guard(lock_);
        return readerThread_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
    bool abandoned_ = false;
    int reads_ = 0;
    std::thread::id readerThread_;
    std::optional<AuthSession> session_;
};

}  // namespace kavrel::test
