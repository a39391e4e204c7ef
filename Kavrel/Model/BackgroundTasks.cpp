#include "Kavrel/Model/BackgroundTasks.hpp"

namespace kavrel {

BackgroundTasks::~BackgroundTasks() { cancelAndJoinAll(); }

void BackgroundTasks::reapLocked(std::list<Entry>& reaped) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->ended->load()) {
            auto next = std::next(it);
            reaped.splice(reaped.end(), entries_, it);
            it = next;
        } else {
            ++it;
        }
    }
}

void BackgroundTasks::start(std::function<void()> body) {
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::list<Entry> reaped;
    std::lock_guard guard(lock_);
    reapLocked(reaped);
    entries_.push_back(Entry{Task([body = std::move(body), ended] {
                                 body();
                                 ended->store(true);
                             }),
                             ended});
    // `reaped` tasks have ended; joining them here is instant.
}

void BackgroundTasks::retire(Task task) {
    if (!task.isStarted()) return;
    task.cancel();
    if (task.isCurrent()) return;  // a task retiring itself lets its own thread go
    std::list<Entry> reaped;
    std::lock_guard guard(lock_);
    reapLocked(reaped);
    // A retired task's end is not signalled; it is joined with the rest at the end.
    entries_.push_back(Entry{std::move(task), std::make_shared<std::atomic<bool>>(false)});
}

void BackgroundTasks::cancelAndJoinAll() {
    std::list<Entry> all;
    {
        std::lock_guard guard(lock_);
        all.swap(entries_);
    }
    for (auto& entry : all) entry.task.cancel();
    for (auto& entry : all) entry.task.join();
}

std::size_t BackgroundTasks::count() {
    std::list<Entry> reaped;
    std::lock_guard guard(lock_);
    reapLocked(reaped);
    return entries_.size();
}

}  // namespace kavrel
