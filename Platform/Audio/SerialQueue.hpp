#pragma once

#include <functional>
#include <memory>

namespace kavrel {

/// A pending or repeating piece of work on a `SerialQueue`; cancelling it keeps it from running
/// again (a run already under way finishes).
class QueueTimer {
public:
    virtual ~QueueTimer() = default;
    virtual void cancel() = 0;
};

/// Work that runs one piece at a time, in the order it was handed over: the capture code's
/// control, input-output and processing queues.
class SerialQueue {
public:
    virtual ~SerialQueue() = default;

    /// Runs `work` later on the queue; returns at once.
    virtual void async(std::function<void()> work) = 0;
    /// Runs `work` on the queue and waits for it. Never call it from the queue itself.
    virtual void sync(const std::function<void()>& work) = 0;
    /// True when the calling thread is running this queue's work.
    virtual bool isCurrent() const = 0;

    /// Runs `work` once after `seconds`, unless cancelled first.
    [[nodiscard]] virtual std::shared_ptr<QueueTimer> after(double seconds, std::function<void()> work) = 0;
    /// Runs `work` first after `firstSeconds` and then every `intervalSeconds`, until cancelled.
    [[nodiscard]] virtual std::shared_ptr<QueueTimer> every(double firstSeconds, double intervalSeconds,
                                                            std::function<void()> work) = 0;
};

}  // namespace kavrel
