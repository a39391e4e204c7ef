/*
 * Runs a body on a jthread and publishes that thread's stop token in a thread-local slot, so code
 * deep inside the body can ask about cancellation without being handed the task. Destruction and
 * move assignment request stop before they join, as a body that waits for its token would
 * otherwise never end.
 */
#include "KavrelCore/Support/Task.hpp"

#include <utility>

namespace kavrel {

namespace {
thread_local std::stop_token tlsStopToken;
}

Task::Task(std::function<void()> body)
    : thread_([body = std::move(body)](std::stop_token token) {
          // Set before the body runs, so its first blocking call already sees the token.
          tlsStopToken = token;
          body();
      }) {}

Task::~Task() { release(); }

Task& Task::operator=(Task&& other) noexcept {
    if (this != &other) {
        release();
        thread_ = std::move(other.thread_);
    }
    return *this;
}

void Task::cancel() {
    if (thread_.joinable()) {
        thread_.request_stop();
    }
}

void Task::join() {
    if (!thread_.joinable()) {
        return;
    }
    if (isCurrent()) {
        // Joining ourselves would deadlock; the body finishes on its own.
        thread_.detach();
    } else {
        thread_.join();
    }
}

void Task::cancelAndJoin() {
    cancel();
    join();
}

void Task::release() {
    cancel();
    join();
}

bool Task::isCancelled() const {
    // Still answers after a join, as the stop state outlives the thread; false for an empty task.
    return thread_.get_stop_token().stop_requested();
}

bool Task::isCurrent() const {
    return thread_.joinable() && thread_.get_id() == std::this_thread::get_id();
}

std::stop_token Task::currentStopToken() { return tlsStopToken; }

bool Task::isCurrentCancelled() { return tlsStopToken.stop_requested(); }

void Task::runWithStopToken(std::stop_token token, const std::function<void()>& body) {
    std::stop_token saved = std::exchange(tlsStopToken, std::move(token));
    // The destructor puts the earlier token back even when the body throws.
    struct Restore {
        std::stop_token& slot;
        std::stop_token saved;
        ~Restore() { slot = std::move(saved); }
    } restore{tlsStopToken, std::move(saved)};
    body();
}

}  // namespace kavrel
