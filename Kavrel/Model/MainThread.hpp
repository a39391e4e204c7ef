#pragma once

#include "KavrelCore/Support/Task.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

namespace kavrel {

/// Runs `work` later on the thread of `receiver` (the UI thread for the model). Dropped when
/// `receiver` is gone by then.
inline void postTo(QObject* receiver, std::function<void()> work) {
    QMetaObject::invokeMethod(receiver, std::move(work), Qt::QueuedConnection);
}

/// A handle to a receiver that any thread may post to, until the receiver clears it (in its
/// destructor). A plain pointer or `QPointer` may not be read off the receiver's thread.
class WeakReceiver {
public:
    explicit WeakReceiver(QObject* target) : state_(std::make_shared<State>(target)) {}

    /// Runs `work` later on the receiver's thread; dropped when the receiver is gone by then.
    void post(std::function<void()> work) const {
        std::lock_guard guard(state_->lock);
        if (state_->target) postTo(state_->target, std::move(work));
    }
    /// The receiver, or null once cleared. Only on the receiver's own thread.
    template <typename T>
    T* target() const {
        std::lock_guard guard(state_->lock);
        return static_cast<T*>(state_->target);
    }
    /// Every copy stops posting. Call it before the receiver is destroyed.
    void clear() const {
        std::lock_guard guard(state_->lock);
        state_->target = nullptr;
    }

private:
    struct State {
        explicit State(QObject* target) : target(target) {}
        std::mutex lock;
        QObject* target;
    };
    std::shared_ptr<State> state_;
};

namespace detail {

template <typename R>
struct MainThreadCall {
    std::mutex lock;
    std::condition_variable_any done;
    bool finished = false;
    std::optional<R> result;
};

/// Marks the call finished when the posted work is destroyed, run or not, so a waiter never
/// outlives a receiver that went away with the work still queued.
template <typename R>
struct FinishOnDestroy {
    explicit FinishOnDestroy(std::shared_ptr<MainThreadCall<R>> call) : call(std::move(call)) {}
    FinishOnDestroy(const FinishOnDestroy&) = delete;
    FinishOnDestroy& operator=(const FinishOnDestroy&) = delete;
    std::shared_ptr<MainThreadCall<R>> call;
    ~FinishOnDestroy() {
        {
            std::lock_guard guard(call->lock);
            call->finished = true;
        }
        call->done.notify_all();
    }
};

}  // namespace detail

/// Runs `work` on the thread of `receiver` and waits for its answer. Called on that thread,
/// runs at once. Answers nothing when `receiver` is gone first, or when the calling task is
/// cancelled while it waits (the work may then still run later). Never call it while holding
/// a lock the UI thread may wait for.
template <typename Work>
auto callOn(QObject* receiver, Work work) {
    using Raw = std::invoke_result_t<Work&>;
    using R = std::conditional_t<std::is_void_v<Raw>, bool, Raw>;
    auto run = [&work]() -> R {
        if constexpr (std::is_void_v<Raw>) {
            work();
            return true;
        } else {
            return work();
        }
    };
    if (receiver && QThread::currentThread() == receiver->thread()) return std::optional<R>(run());
    if (!receiver) return std::optional<R>();

    auto call = std::make_shared<detail::MainThreadCall<R>>();
    auto finisher = std::make_shared<detail::FinishOnDestroy<R>>(call);
    QMetaObject::invokeMethod(
        receiver,
        [call, finisher, work = std::move(work)]() mutable {
            std::optional<R> answer;
            if constexpr (std::is_void_v<Raw>) {
                work();
                answer = true;
            } else {
                answer = work();
            }
            std::lock_guard guard(call->lock);
            call->result = std::move(answer);
        },
        Qt::QueuedConnection);
    finisher.reset();

    std::unique_lock guard(call->lock);
    call->done.wait(guard, Task::currentStopToken(), [&] { return call->finished; });
    if (!call->finished) return std::optional<R>();
    return std::move(call->result);
}

}  // namespace kavrel
