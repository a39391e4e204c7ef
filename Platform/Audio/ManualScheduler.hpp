#pragma once

#include "KavrelCore/Support/Clock.hpp"
#include "Platform/Audio/SerialQueue.hpp"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kavrel {

/// Serial queues for tests, all on one hand-driven timeline.
///
/// Work handed to any of its queues runs at once on the handing thread, after whatever was
/// handed over before it (work handed over from inside running work waits until that work
/// returns), so a test steps the capture code on its own thread. Timers run only when
/// `advance` moves the `ManualClock` past their time, in time order, with the clock set to
/// each timer's own time while it runs. All its queues together run one piece at a time.
class ManualScheduler final : public std::enable_shared_from_this<ManualScheduler> {
public:
    static std::shared_ptr<ManualScheduler> make(std::shared_ptr<ManualClock> clock);

    std::shared_ptr<SerialQueue> makeQueue(std::string name);

    /// Moves the clock by `seconds`, running every timer that falls due on the way.
    void advance(double seconds);
    /// Runs work that is waiting (handed over by another thread while this one ran).
    void runPending();
    /// Timers not yet run or cancelled.
    int timerCount() const;

    ManualClock& clock() { return *clock_; }

private:
    class Queue;
    class Timer;

    explicit ManualScheduler(std::shared_ptr<ManualClock> clock);
    void post(const Queue* queue, std::function<void()> work);
    void syncOn(const Queue* queue, const std::function<void()>& work);
    std::shared_ptr<QueueTimer> schedule(const Queue* queue, double first, double interval, std::function<void()> work);
    void drain();
    bool isRunning(const Queue* queue) const;

    std::shared_ptr<ManualClock> clock_;
    std::recursive_mutex execution_;
    mutable std::mutex lock_;
    std::deque<std::pair<const Queue*, std::function<void()>>> work_;
    std::multimap<Date, std::shared_ptr<Timer>> timers_;
    std::thread::id runningThread_;
    const Queue* runningQueue_ = nullptr;
    int depth_ = 0;
};

}  // namespace kavrel
