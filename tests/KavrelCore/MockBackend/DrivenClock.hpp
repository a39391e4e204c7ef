#pragma once

#include "KavrelCore/Support/Clock.hpp"
#include "KavrelCore/Support/Task.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

namespace kavrel::test {

/// A manual clock for driving many background workers at once: `advance` returns only once
/// every sleeper whose deadline has come is running again, so time never runs ahead of a
/// worker that the machine has not scheduled yet (which a fixed real-time pause cannot promise
/// under load).
class DrivenClock final : public Clock {
public:
    explicit DrivenClock(Date start) : current_(start) {}

    Date now() const override {
        std::lock_guard guard(lock_);
        return current_;
    }

    std::expected<void, Cancelled> sleep(double seconds) override {
        const std::stop_token token = Task::currentStopToken();
        std::unique_lock guard(lock_);
        if (token.stop_requested()) return std::unexpected(Cancelled{});
        const Date deadline = current_ + secondsToDuration(seconds > 0 ? seconds : 0);
        if (deadline <= current_) return {};
        const std::uint64_t id = nextSleeper_++;
        sleepers_[id] = Sleeper{deadline, false};
        changed_.wait(guard, token, [&] { return sleepers_.at(id).released; });
        const bool released = sleepers_.at(id).released;
        sleepers_.erase(id);
        if (!released) return std::unexpected(Cancelled{});
        --resuming_;
        changed_.notify_all();
        return {};
    }

    /// Moves the time and waits (up to a minute of real time) until every sleeper it woke has
    /// resumed; false when one did not.
    bool advance(double seconds) {
        std::unique_lock guard(lock_);
        current_ += secondsToDuration(seconds);
        for (auto& [id, sleeper] : sleepers_) {
            if (!sleeper.released && sleeper.deadline <= current_) {
                sleeper.released = true;
                ++resuming_;
            }
        }
        changed_.notify_all();
        return changed_.wait_for(guard, std::chrono::minutes(1), [&] { return resuming_ == 0; });
    }

private:
    struct Sleeper {
        Date deadline;
        bool released = false;
    };

    mutable std::mutex lock_;
    std::condition_variable_any changed_;
    Date current_;
    std::map<std::uint64_t, Sleeper> sleepers_;
    std::uint64_t nextSleeper_ = 0;
    int resuming_ = 0;
};

}  // namespace kavrel::test
