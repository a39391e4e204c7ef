/*
 * Moves the blocking writes of an inner session store onto one worker thread. Callers leave the
 * newest write in a single slot and return; the worker takes it, runs it with the lock released
 * and signals changed_. A read ahead runs on the same worker, and load waits until neither is
 * open. The state they share is guarded by lock_.
 */
#include "KavrelCore/Auth/BackgroundSessionStore.hpp"

#include <utility>

namespace kavrel {

// worker_ is declared last, so the other members exist before the thread starts to use them.
BackgroundSessionStore::BackgroundSessionStore(std::shared_ptr<SessionStore> inner)
    : inner_(std::move(inner)), worker_([this](std::stop_token stop) { run(stop); }) {}

BackgroundSessionStore::~BackgroundSessionStore() {
    worker_.request_stop();
    bool readNobodyTakes = false;
    {
        std::lock_guard guard(lock_);
        readNobodyTakes = preloading_ && !pending_;
    }
    // A read ahead can wait on a keyring prompt for as long as the user leaves it; with no write
    // behind it, the store need not wait for it.
    if (readNobodyTakes) inner_->abandonWaits();
    if (worker_.joinable()) {
        worker_.join();
    }
}

void BackgroundSessionStore::preload(std::function<void()> loaded) {
    {
        std::unique_lock guard(lock_);
        if (preloaded_) {
            // Called unlocked, so that loaded may itself call load, which takes the same lock.
            guard.unlock();
            if (loaded) loaded();
            return;
        }
        if (loaded) whenPreloaded_.push_back(std::move(loaded));
        if (preloading_ || preloadWanted_) return;
        preloadWanted_ = true;
    }
    changed_.notify_all();
}

std::optional<AuthSession> BackgroundSessionStore::load() {
    std::unique_lock lock(lock_);
    changed_.wait(lock, [this] { return !pending_ && !writing_ && !preloadWanted_ && !preloading_; });
    if (preloaded_) {
        auto answer = std::move(*preloaded_);
        preloaded_.reset();
        return answer;
    }
    lock.unlock();
    return inner_->load();
}

void BackgroundSessionStore::save(const AuthSession& session) { hand(session); }

void BackgroundSessionStore::clear() { hand(std::nullopt); }

void BackgroundSessionStore::hand(std::optional<AuthSession> write) {
    {
        std::lock_guard guard(lock_);
        // There is one slot: a save followed by a clear before the worker wakes runs only the
        // clear.
        pending_ = std::move(write);
        preloaded_.reset();
        ++writesHanded_;
    }
    changed_.notify_all();
}

bool BackgroundSessionStore::flush(std::chrono::milliseconds limit) {
    std::unique_lock lock(lock_);
    const auto written = [this] { return !pending_ && !writing_; };
    if (changed_.wait_for(lock, limit, written)) return true;
    lock.unlock();
    inner_->abandonWaits();  // the write under way ends now, and the next one at once
    lock.lock();
    // This wait has no limit; it relies on the inner store returning once its waits are abandoned.
    changed_.wait(lock, written);
    return false;
}

void BackgroundSessionStore::run(std::stop_token stop) {
    std::unique_lock lock(lock_);
    while (true) {
        changed_.wait(lock, stop, [this] { return pending_.has_value() || preloadWanted_; });
        // After a stop request a read ahead is no longer started, but a pending write is still
        // carried out below.
        if (preloadWanted_ && !stop.stop_requested()) {
            readAhead(lock);
            continue;
        }
        if (!pending_) {
            return;  // stopped with nothing left to write
        }
        std::optional<AuthSession> write = std::move(*pending_);
        pending_.reset();
        // Set under the same lock that empties pending_, so load and flush never see a moment with
        // neither.
        writing_ = true;
        lock.unlock();
        if (write) {
            inner_->save(*write);
        } else {
            inner_->clear();
        }
        lock.lock();
        writing_ = false;
        changed_.notify_all();
    }
}

void BackgroundSessionStore::readAhead(std::unique_lock<std::mutex>& lock) {
    preloadWanted_ = false;
    preloading_ = true;
    const std::uint64_t writesBefore = writesHanded_;
    lock.unlock();
    auto answer = inner_->load();
    lock.lock();
    preloading_ = false;
    // If the count was 3 before the read and is 4 now, the answer may predate that write and is
    // dropped.
    if (writesHanded_ == writesBefore) {
        preloaded_ = std::move(answer);
    }
    const auto waiting = std::exchange(whenPreloaded_, {});
    changed_.notify_all();
    lock.unlock();
    for (const auto& loaded : waiting) loaded();
    lock.lock();
}

}  // namespace kavrel
