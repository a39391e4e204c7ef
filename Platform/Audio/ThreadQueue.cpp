/*
 * Runs closures one after another on a thread that is started on first use. `async` and `schedule`
 * put work or timers into a mutex-guarded `State`, raise its generation and wake `run`, which
 * takes queued work first and looks at timers only when there is none. The lock is let go while a
 * closure runs, so the closure may add work or timers itself. `run` uses only `State`, held by
 * shared pointer, so the thread can outlive the queue object.
 */
#include "Platform/Audio/ThreadQueue.hpp"

#include "KavrelCore/Support/Clock.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <pthread.h>

namespace kavrel {

using TimePoint = std::chrono::steady_clock::time_point;

// `cancel` only sets an atomic flag, without the lock and without waking the thread; `run` drops
// the entry when it next finds it at the front of the map.
class ThreadQueue::Timer final : public QueueTimer {
public:
    Timer(std::function<void()> work, double interval) : work(std::move(work)), interval(interval) {}
    void cancel() override { cancelled = true; }

    std::function<void()> work;
    const double interval;  // 0: runs once
    std::atomic<bool> cancelled = false;
};

struct ThreadQueue::State {
    std::mutex lock;
    std::condition_variable wakeup;
    std::deque<std::function<void()>> work;
    std::multimap<TimePoint, std::shared_ptr<Timer>> timers;
    // Raised with each addition, so a waiting thread also notices a new timer that is due before
    // the one it waits for.
    std::uint64_t generation = 0;
    bool stopping = false;
    /// Set by the thread itself before it runs any work, so that work asking `isCurrent` sees it.
    std::atomic<std::thread::id> thread;
};

namespace {
TimePoint deadlineAfter(TimePoint from, double seconds) {
    return from + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                      secondsToDuration(std::max(seconds, 0.0)));
}
}  // namespace

std::shared_ptr<ThreadQueue> ThreadQueue::make(std::string name) {
    return std::shared_ptr<ThreadQueue>(new ThreadQueue(std::move(name)));
}

ThreadQueue::ThreadQueue(std::string name) : state_(std::make_shared<State>()), name_(std::move(name)) {}

void ThreadQueue::startOnce() {
    std::call_once(started_, [this] { thread_ = std::thread([state = state_, name = name_] { run(state, name); }); });
}

ThreadQueue::~ThreadQueue() {
    {
        std::lock_guard guard(state_->lock);
        state_->stopping = true;
        state_->work.clear();
        state_->timers.clear();
    }
    state_->wakeup.notify_all();
    if (!thread_.joinable()) {
        return;  // never given any work
    }
    // A thread cannot join itself; this happens when a closure run here releases the last
    // reference to the queue.
    if (isCurrent()) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

void ThreadQueue::async(std::function<void()> work) {
    startOnce();
    {
        std::lock_guard guard(state_->lock);
        if (state_->stopping) {
            return;
        }
        state_->work.push_back(std::move(work));
        ++state_->generation;
    }
    state_->wakeup.notify_all();
}

void ThreadQueue::sync(const std::function<void()>& work) {
    if (isCurrent()) {
        work();
        return;
    }
    // Shared, so the promise outlives `set_value` even when the waiter wakes and returns first.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    async([&work, done] {
        work();
        done->set_value();
    });
    finished.wait();
}

// Before the thread starts, the stored id is the default one, which matches no running thread, so
// the answer is false.
bool ThreadQueue::isCurrent() const { return std::this_thread::get_id() == state_->thread.load(); }

std::shared_ptr<QueueTimer> ThreadQueue::after(double seconds, std::function<void()> work) {
    return schedule(seconds, 0, std::move(work));
}

std::shared_ptr<QueueTimer> ThreadQueue::every(double firstSeconds, double intervalSeconds,
                                               std::function<void()> work) {
    // The floor keeps a repeating timer from getting interval 0, which means run once.
    return schedule(firstSeconds, std::max(intervalSeconds, 0.001), std::move(work));
}

std::shared_ptr<QueueTimer> ThreadQueue::schedule(double firstSeconds, double intervalSeconds,
                                                  std::function<void()> work) {
    startOnce();
    auto timer = std::make_shared<Timer>(std::move(work), intervalSeconds);
    {
        std::lock_guard guard(state_->lock);
        if (!state_->stopping) {
            state_->timers.emplace(deadlineAfter(std::chrono::steady_clock::now(), firstSeconds), timer);
            ++state_->generation;
        }
    }
    state_->wakeup.notify_all();
    return timer;
}

void ThreadQueue::run(const std::shared_ptr<State>& state, const std::string& name) {
    state->thread.store(std::this_thread::get_id());
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    std::unique_lock lock(state->lock);
    while (!state->stopping) {
        if (!state->work.empty()) {
            auto work = std::move(state->work.front());
            state->work.pop_front();
            lock.unlock();
            work();
            // Destroys what the closure captured while the lock is free, since a captured object's
            // destructor may call the queue or release it.
            work = nullptr;
            lock.lock();
            continue;
        }
        if (state->timers.empty()) {
            const auto seen = state->generation;
            state->wakeup.wait(lock, [&] { return state->stopping || state->generation != seen; });
            continue;
        }
        const auto next = state->timers.begin();
        if (next->second->cancelled) {
            state->timers.erase(next);
            continue;
        }
        if (next->first > std::chrono::steady_clock::now()) {
            const auto seen = state->generation;
            const TimePoint due = next->first;
            state->wakeup.wait_until(lock, due, [&] { return state->stopping || state->generation != seen; });
            continue;
        }
        auto timer = next->second;
        const TimePoint due = next->first;
        state->timers.erase(next);
        if (timer->interval > 0) {
            // Keeps its own rhythm; a late run does not shift the later ones.
            TimePoint again = deadlineAfter(due, timer->interval);
            // Skips missed turns: due at 10.0 s with interval 1 and run at 12.3 s, `again` goes
            // 11, 12, 13 and stops at 13.
            const auto now = std::chrono::steady_clock::now();
            while (again <= now) {
                again = deadlineAfter(again, timer->interval);
            }
            state->timers.emplace(again, timer);
        }
        lock.unlock();
        // A repeating timer is back in the map by now, so cancelling it from its own work makes a
        // later pass erase it.
        if (!timer->cancelled) {
            timer->work();
        }
        timer = nullptr;
        lock.lock();
    }
}

}  // namespace kavrel
