/*
 * Runs the work of several serial queues one piece at a time and keeps their timers in a map
 * ordered by due time. Asynchronous work and due timers both pass through post into one deque,
 * which drain empties from the front, while syncOn calls its work directly. lock_ guards the
 * deque, the map and the running state and is released before work is called; execution_ stays
 * held during the work, so other threads wait their turn.
 */
#include "Platform/Audio/ManualScheduler.hpp"

#include <atomic>

namespace kavrel {

class ManualScheduler::Timer final : public QueueTimer {
public:
    Timer(const Queue* queue, std::function<void()> work, double interval)
        : queue(queue), work(std::move(work)), interval(interval) {}
    // Only sets a flag: the entry stays in the map until advance meets it at the front, so
    // timerCount has to skip it.
    void cancel() override { cancelled = true; }

    const Queue* queue;
    std::function<void()> work;
    // Zero means the timer runs once.
    const double interval;
    std::atomic<bool> cancelled = false;
};

class ManualScheduler::Queue final : public SerialQueue {
public:
    Queue(std::weak_ptr<ManualScheduler> owner, std::string name) : owner_(std::move(owner)), name_(std::move(name)) {}

    void async(std::function<void()> work) override {
        // Once the scheduler is gone, the work is dropped without being called.
        if (auto owner = owner_.lock()) {
            owner->post(this, std::move(work));
        }
    }
    void sync(const std::function<void()>& work) override {
        if (auto owner = owner_.lock()) {
            owner->syncOn(this, work);
        }
    }
    bool isCurrent() const override {
        auto owner = owner_.lock();
        return owner && owner->isRunning(this);
    }
    std::shared_ptr<QueueTimer> after(double seconds, std::function<void()> work) override {
        auto owner = owner_.lock();
        return owner ? owner->schedule(this, seconds, 0, std::move(work)) : nullptr;
    }
    std::shared_ptr<QueueTimer> every(double first, double interval, std::function<void()> work) override {
        auto owner = owner_.lock();
        // The floor keeps an interval of 0 from reading as a one-shot timer: it repeats every
        // 0.001 s instead.
        return owner ? owner->schedule(this, first, std::max(interval, 0.001), std::move(work)) : nullptr;
    }

private:
    std::weak_ptr<ManualScheduler> owner_;
    std::string name_;
};

std::shared_ptr<ManualScheduler> ManualScheduler::make(std::shared_ptr<ManualClock> clock) {
    return std::shared_ptr<ManualScheduler>(new ManualScheduler(std::move(clock)));
}

ManualScheduler::ManualScheduler(std::shared_ptr<ManualClock> clock) : clock_(std::move(clock)) {}

std::shared_ptr<SerialQueue> ManualScheduler::makeQueue(std::string name) {
    return std::make_shared<Queue>(weak_from_this(), std::move(name));
}

bool ManualScheduler::isRunning(const Queue* queue) const {
    std::lock_guard guard(lock_);
    // runningThread_ keeps its last value after work ends, so it counts only while depth_ is above
    // zero.
    return depth_ > 0 && runningThread_ == std::this_thread::get_id() && runningQueue_ == queue;
}

void ManualScheduler::post(const Queue* queue, std::function<void()> work) {
    {
        std::lock_guard guard(lock_);
        work_.emplace_back(queue, std::move(work));
        if (depth_ > 0 && runningThread_ == std::this_thread::get_id()) {
            return;  // runs when the current piece returns
        }
    }
    drain();
}

void ManualScheduler::syncOn(const Queue* queue, const std::function<void()>& work) {
    // Recursive, so running work may call sync on any queue without blocking itself. With it held,
    // a depth_ above zero can only come from this thread.
    std::lock_guard execution(execution_);
    bool nested = false;
    {
        std::lock_guard guard(lock_);
        nested = depth_ > 0;
    }
    if (!nested) {
        // Work handed over earlier goes first. A nested call cannot wait for that, as the outer
        // piece is still running, so it overtakes the deque.
        drain();
    }
    const Queue* previous = nullptr;
    {
        std::lock_guard guard(lock_);
        previous = runningQueue_;
        runningQueue_ = queue;
        runningThread_ = std::this_thread::get_id();
        ++depth_;
    }
    work();
    {
        std::lock_guard guard(lock_);
        --depth_;
        runningQueue_ = previous;
    }
    if (!nested) {
        // Runs what the work posted, since post only queued it while depth_ was raised.
        drain();
    }
}

void ManualScheduler::drain() {
    std::lock_guard execution(execution_);
    for (;;) {
        std::pair<const Queue*, std::function<void()>> next;
        const Queue* previous = nullptr;
        {
            std::lock_guard guard(lock_);
            if (depth_ > 0 || work_.empty()) {
                return;
            }
            next = std::move(work_.front());
            work_.pop_front();
            previous = runningQueue_;
            runningQueue_ = next.first;
            runningThread_ = std::this_thread::get_id();
            ++depth_;
        }
        next.second();
        // Destroys the captures while the piece still counts as running, so work posted by their
        // destructors is queued rather than run inside them.
        next.second = nullptr;
        std::lock_guard guard(lock_);
        --depth_;
        runningQueue_ = previous;
    }
}

void ManualScheduler::runPending() { drain(); }

std::shared_ptr<QueueTimer> ManualScheduler::schedule(const Queue* queue, double first, double interval,
                                                      std::function<void()> work) {
    auto timer = std::make_shared<Timer>(queue, std::move(work), interval);
    // A negative delay counts as 0, and even then the timer waits for the next advance.
    const Date due = clock_->now() + secondsToDuration(std::max(first, 0.0));
    std::lock_guard guard(lock_);
    timers_.emplace(due, timer);
    return timer;
}

int ManualScheduler::timerCount() const {
    std::lock_guard guard(lock_);
    int count = 0;
    for (const auto& [due, timer] : timers_) {
        count += timer->cancelled ? 0 : 1;
    }
    return count;
}

void ManualScheduler::advance(double seconds) {
    const Date end = clock_->now() + secondsToDuration(seconds);
    for (;;) {
        std::shared_ptr<Timer> timer;
        Date due;
        {
            std::lock_guard guard(lock_);
            while (!timers_.empty() && timers_.begin()->second->cancelled) {
                timers_.erase(timers_.begin());
            }
            if (timers_.empty() || timers_.begin()->first > end) {
                break;
            }
            due = timers_.begin()->first;
            timer = timers_.begin()->second;
            timers_.erase(timers_.begin());
            if (timer->interval > 0) {
                // Counted from the due time, not from the clock, so repeats do not drift: with
                // first and interval 0.1, advance(0.35) runs it at 0.1, 0.2 and 0.3. Added back
                // before the work runs, so the work can cancel its own next turn.
                timers_.emplace(due + secondsToDuration(timer->interval), timer);
            }
        }
        const double step = secondsBetween(clock_->now(), due);
        // A timer already overdue runs at the present time; the clock is never set back.
        if (step > 0) {
            clock_->advance(step);
        }
        post(timer->queue, [timer] {
            // Checked again because work drained ahead of this piece may have cancelled the timer.
            if (!timer->cancelled) {
                timer->work();
            }
        });
    }
    const double rest = secondsBetween(clock_->now(), end);
    if (rest > 0) {
        clock_->advance(rest);
    }
    drain();
}

}  // namespace kavrel
