#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace kavrel {

/// Where a piece of work runs. Core code that must hand work to the UI thread takes one of
/// these; the application gives one that posts to the Qt event loop.
class Executor {
public:
    virtual ~Executor() = default;
    virtual void post(std::function<void()> work) = 0;
};

/// Runs the work at once on the posting thread.
class InlineExecutor final : public Executor {
public:
    void post(std::function<void()> work) override { work(); }
};

/// Keeps posted work until a test runs it, on the thread of its choosing.
class QueuedExecutor final : public Executor {
public:
    void post(std::function<void()> work) override;
    /// Runs everything queued, including work posted while running; returns how many ran.
    int runPending();
    std::size_t pendingCount() const;

private:
    mutable std::mutex lock_;
    std::deque<std::function<void()>> queue_;
};

}  // namespace kavrel
