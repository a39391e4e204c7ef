#pragma once

#include "KavrelCore/Support/Task.hpp"

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

namespace kavrel {

/// The worker tasks of one owner: started here, finished ones let go on the next start, and
/// all of them cancelled and joined when the owner goes. Retired tasks (cancelled handles the
/// owner no longer wants) are kept to be joined off the caller's path.
class BackgroundTasks {
public:
    BackgroundTasks() = default;
    ~BackgroundTasks();
    BackgroundTasks(const BackgroundTasks&) = delete;
    BackgroundTasks& operator=(const BackgroundTasks&) = delete;

    /// Starts `body` on a new task.
    void start(std::function<void()> body);
    /// Cancels `task` and keeps it until it has ended.
    void retire(Task task);
    /// Cancels every task and waits for all of them.
    void cancelAndJoinAll();
    /// Tasks not yet let go (for tests).
    std::size_t count();

private:
    struct Entry {
        Task task;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    void reapLocked(std::list<Entry>& reaped);

    std::mutex lock_;
    std::list<Entry> entries_;
};

}  // namespace kavrel
