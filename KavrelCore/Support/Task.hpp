#pragma once

#include <functional>
#include <stop_token>
#include <thread>

namespace kavrel {

/// A unit of background work its owner keeps and cancels: one thread with its own stop source.
///
/// Code running inside reads cancellation through `Task::currentStopToken()`; `Clock::sleep`
/// and `HTTPClient::send` honour it, so a cancelled task stops sleeping and aborts transfers.
///
/// Destroying or reassigning a `Task` requests stop and joins — except when that happens on the
/// task's own thread (the body let go of the last owner of its handle), where it detaches instead
/// of joining itself. Never destroy a task while holding a lock its body may wait for: move the
/// handle out under the lock and let it go after releasing.
class Task {
public:
    Task() = default;
    /// Starts `body` on a new thread at once.
    explicit Task(std::function<void()> body);
    ~Task();

    Task(Task&& other) noexcept = default;
    Task& operator=(Task&& other) noexcept;
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    /// Asks the task to stop; returns at once.
    void cancel();
    /// Waits for the body to end (detaches when called from the task itself).
    void join();
    /// Cancel, then join.
    void cancelAndJoin();

    bool isCancelled() const;
    /// True while a thread is attached (started and not yet joined or detached).
    bool isStarted() const { return thread_.joinable(); }
    /// True when the calling thread is this task's own thread.
    bool isCurrent() const;

    /// The stop token of the task running on this thread; a token that never stops elsewhere.
    static std::stop_token currentStopToken();
    /// True when the task running on this thread has been asked to stop.
    static bool isCurrentCancelled();

    /// Runs `body` on this thread as if inside a task with `token` (lets a worker thread of
    /// another kind, or a test, lend its own stop token to the blocking calls it makes).
    static void runWithStopToken(std::stop_token token, const std::function<void()>& body);

private:
    void release();

    std::jthread thread_;
};

}  // namespace kavrel
