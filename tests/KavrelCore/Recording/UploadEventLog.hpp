/*
 * Stores events in arrival order behind one mutex and wakes waiting tests after each addition.
 * Reads hand out copies, so a test can walk them while other threads go on adding. The wait
 * methods look at the stored events themselves under the lock, and clear() starts the counting
 * afresh.
 */
#pragma once

#include "KavrelCore/Recording/NativeUploadEvent.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace kavrel::test {

/// Collects the upload worker's events from any thread; tests wait on it.
class UploadEventLog {
public:
    void add(const NativeUploadEvent& event) {
        {
            std::lock_guard guard(lock_);
            events_.push_back(event);
        }
        // Notified after the lock is released, so a woken waiter can take it at once.
        changed_.notify_all();
    }

    std::vector<NativeUploadEvent> all() const {
        std::lock_guard guard(lock_);
        return events_;
    }

    std::vector<NativeUploadEvent> ofKind(NativeUploadEventKind kind) const {
        std::vector<NativeUploadEvent> matching;
        for (const auto& event : all()) {
            if (event.kind == kind) matching.push_back(event);
        }
        return matching;
    }

    std::size_t count(NativeUploadEventKind kind) const { return ofKind(kind).size(); }

    /// Blocks (real time) until `ready` holds for the events so far.
    bool waitFor(const std::function<bool(const std::vector<NativeUploadEvent>&)>& ready,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
        std::unique_lock guard(lock_);
        // The predicate runs with lock_ held, so it must not call this log's own methods, which
        // would lock the same mutex again. It is tested before the first wait, and on timeout its
        // last result is returned.
        return changed_.wait_for(guard, timeout, [&] { return ready(events_); });
    }

    bool waitForCount(NativeUploadEventKind kind, std::size_t count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
        return waitFor(
            [&](const std::vector<NativeUploadEvent>& events) {
                // At least the given count, since more events can arrive before the waiter looks.
                return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [&](const auto& event) {
                           return event.kind == kind;
                       })) >= count;
            },
            timeout);
    }

    void clear() {
        std::lock_guard guard(lock_);
        events_.clear();
    }

private:
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::vector<NativeUploadEvent> events_;
};

}  // namespace kavrel::test
