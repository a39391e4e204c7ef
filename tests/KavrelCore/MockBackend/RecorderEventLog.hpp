/*
 * Gathers the callbacks of a recorder into one ordered list that a test can read back or wait on.
 * The handlers turn each callback's arguments into a variant value and append it under a mutex,
 * then wake waiting threads. Readers take a copy under the same mutex, so a test may inspect the
 * log while events still arrive.
 */
#pragma once

#include "KavrelCore/Recording/RecorderEventHandlers.hpp"

#include <condition_variable>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace kavrel::test {

/// Everything a recorder reported, in order, from whichever thread.
class RecorderEventLog {
public:
    struct Level {
        double microphone = 0;
        double system = 0;
    };
    using Event = std::variant<AudioChunkEvent, RecorderStateChange, AudioErrorEvent, Level>;

    // The handlers capture `this`, so the log must outlive every object that holds them.
    RecorderEventHandlers handlers() {
        RecorderEventHandlers handlers;
        handlers.onAudioChunk = [this](const AudioChunkEvent& chunk) { add(chunk); };
        handlers.onStateChange = [this](const RecorderStateChange& change) { add(change); };
        handlers.onAudioError = [this](const AudioErrorEvent& error) { add(error); };
        handlers.onLevel = [this](double microphone, double system) { add(Level{microphone, system}); };
        return handlers;
    }

    void add(Event event) {
        {
            // The inner scope releases the lock before the notify, so a woken waiter does not run
            // straight into a mutex that is still held.
            std::lock_guard guard(lock_);
            events_.push_back(std::move(event));
        }
        changed_.notify_all();
    }

    std::vector<Event> events() const {
        std::lock_guard guard(lock_);
        return events_;
    }

    template <typename Kind>
    std::vector<Kind> all() const {
        std::vector<Kind> found;
        // Filters a snapshot from `events()`, so no lock is held while the matches are copied.
        for (const auto& event : events()) {
            if (const auto* match = std::get_if<Kind>(&event)) found.push_back(*match);
        }
        return found;
    }

    /// Waits (in real time) until `count` events of the kind have arrived.
    template <typename Kind>
    bool waitFor(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
        // Counts what the log holds now, so events that came before the call satisfy it too, and
        // `clear` starts the count again. Returns false when the limit passes first.
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, limit, [&] {
            std::size_t seen = 0;
            for (const auto& event : events_) seen += std::holds_alternative<Kind>(event) ? 1 : 0;
            return seen >= count;
        });
    }

    void clear() {
        std::lock_guard guard(lock_);
        events_.clear();
    }

private:
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::vector<Event> events_;
};

}  // namespace kavrel::test
