#include "KavrelCore/Auth/BackgroundSessionStore.hpp"

namespace kavrel {

BackgroundSessionStore::BackgroundSessionStore(std::shared_ptr<SessionStore> inner)
    : inner_(std::move(inner)), worker_([this](std::stop_token stop) { run(stop); }) {}

BackgroundSessionStore::~BackgroundSessionStore() {
    worker_.request_stop();
    if (worker_.joinable()) {
        worker_.join();
    }
}

std::optional<AuthSession> BackgroundSessionStore::load() {
    flush();
    return inner_->load();
}

void BackgroundSessionStore::save(const AuthSession& session) { hand(session); }

void BackgroundSessionStore::clear() { hand(std::nullopt); }

void BackgroundSessionStore::hand(std::optional<AuthSession> write) {
    {
        std::lock_guard guard(lock_);
        pending_ = std::move(write);
    }
    changed_.notify_all();
}

void BackgroundSessionStore::flush() {
    std::unique_lock lock(lock_);
    changed_.wait(lock, [this] { return !pending_ && !writing_; });
}

void BackgroundSessionStore::run(std::stop_token stop) {
    std::unique_lock lock(lock_);
    while (true) {
        changed_.wait(lock, stop, [this] { return pending_.has_value(); });
        if (!pending_) {
            return;  // stopped with nothing left to write
        }
        std::optional<AuthSession> write = std::move(*pending_);
        pending_.reset();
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

}  // namespace kavrel
