/*
 * Queues work under a mutex and runs it in posting order on the thread that calls runPending.
 */
#include "KavrelCore/Support/Executor.hpp"

namespace kavrel {

void QueuedExecutor::post(std::function<void()> work) {
    std::lock_guard guard(lock_);
    queue_.push_back(std::move(work));
}

int QueuedExecutor::runPending() {
    int ran = 0;
    for (;;) {
        // Taken out under the lock but run after its release, so the work itself can call post
        // without deadlock.
        std::function<void()> next;
        {
            std::lock_guard guard(lock_);
            if (queue_.empty()) {
                return ran;
            }
            next = std::move(queue_.front());
            queue_.pop_front();
        }
        next();
        ++ran;
    }
}

std::size_t QueuedExecutor::pendingCount() const {
    std::lock_guard guard(lock_);
    return queue_.size();
}

}  // namespace kavrel
