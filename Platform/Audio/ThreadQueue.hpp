#pragma once

#include "Platform/Audio/SerialQueue.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kavrel {

/// A `SerialQueue` with a thread of its own; timers follow the monotonic clock. The thread
/// starts with the first work or timer given: a queue made at start-up and used later (or never)
/// costs no thread until then.
class ThreadQueue final : public SerialQueue {
public:
    /// `name` names the thread (at most 15 characters are kept).
    static std::shared_ptr<ThreadQueue> make(std::string name);
    /// Drops work not yet started and waits for the running piece, unless destroyed from the
    /// queue's own thread (then the thread ends by itself once that piece returns).
    ~ThreadQueue() override;

    void async(std::function<void()> work) override;
    void sync(const std::function<void()>& work) override;
    bool isCurrent() const override;
    std::shared_ptr<QueueTimer> after(double seconds, std::function<void()> work) override;
    std::shared_ptr<QueueTimer> every(double firstSeconds, double intervalSeconds,
                                      std::function<void()> work) override;

private:
    struct State;
    class Timer;

    explicit ThreadQueue(std::string name);
    void startOnce();
    std::shared_ptr<QueueTimer> schedule(double firstSeconds, double intervalSeconds, std::function<void()> work);
    static void run(const std::shared_ptr<State>& state, const std::string& name);

    std::shared_ptr<State> state_;
    std::string name_;
    std::once_flag started_;
    std::thread thread_;
};

}  // namespace kavrel
