#include "KavrelCore/Support/EersteBeeldPoort.hpp"

#include "KavrelCore/Support/Clock.hpp"
#include "KavrelCore/Support/Executor.hpp"
#include "KavrelCore/Support/Task.hpp"

#include <atomic>
#include <mutex>
#include <utility>

namespace kavrel {

struct EersteBeeldPoort::State {
    std::mutex lock;
    std::function<void()> onOpen;
    std::function<void()> annuleerWekker;
    bool gestopt = false;
};

namespace {

struct ClockAlarm {
    std::atomic<bool> cancelled{false};
    Task wait;
};

}  // namespace

EersteBeeldPoort::Wekker EersteBeeldPoort::hoofdwekker(std::shared_ptr<Clock> clock,
                                                       std::shared_ptr<Executor> mainExecutor) {
    return [clock = std::move(clock), mainExecutor = std::move(mainExecutor)](
               double seconds, std::function<void()> action) -> std::function<void()> {
        auto alarm = std::make_shared<ClockAlarm>();
        std::weak_ptr<ClockAlarm> weakAlarm = alarm;
        alarm->wait = Task([clock, mainExecutor, seconds, action = std::move(action), weakAlarm] {
            if (!clock->sleep(seconds)) {
                return;  // cancelled
            }
            mainExecutor->post([action, weakAlarm] {
                const auto alive = weakAlarm.lock();
                if (!alive || alive->cancelled) {
                    return;
                }
                action();
            });
        });
        // Only requests the stop: the caller may hold the gate's turn, and the waiting task may
        // be the caller itself. The task is joined when the last holder lets the alarm go.
        return [alarm] {
            alarm->cancelled = true;
            alarm->wait.cancel();
        };
    };
}

EersteBeeldPoort::EersteBeeldPoort(double seconds, const Wekker& wekker, std::function<void()> onOpen)
    : state_(std::make_shared<State>()) {
    state_->onOpen = std::move(onOpen);
    std::weak_ptr<State> weakState = state_;
    std::function<void()> cancel = wekker(seconds, [weakState] {
        if (const auto state = weakState.lock()) {
            open(*state);
        }
    });
    {
        std::lock_guard guard(state_->lock);
        if (!state_->gestopt && state_->onOpen) {
            state_->annuleerWekker = std::exchange(cancel, {});
        }
    }
    // An alarm that already fired is simply let go here.
}

EersteBeeldPoort::~EersteBeeldPoort() {
    std::function<void()> cancel;
    {
        std::lock_guard guard(state_->lock);
        cancel = std::exchange(state_->annuleerWekker, {});
        state_->onOpen = nullptr;
    }
    // Letting the alarm go (outside the lock) ends a clock alarm's wait; a hand-made alarm that
    // still fires finds the gate gone and does nothing.
}

void EersteBeeldPoort::open(State& state) {
    std::function<void()> action;
    std::function<void()> cancel;
    {
        std::lock_guard guard(state.lock);
        if (state.gestopt || !state.onOpen) {
            return;
        }
        action = std::exchange(state.onOpen, {});
        cancel = std::exchange(state.annuleerWekker, {});
    }
    if (cancel) {
        cancel();
    }
    action();
}

void EersteBeeldPoort::dataBinnen() { open(*state_); }

void EersteBeeldPoort::stop() {
    std::function<void()> cancel;
    {
        std::lock_guard guard(state_->lock);
        state_->gestopt = true;
        cancel = std::exchange(state_->annuleerWekker, {});
        state_->onOpen = nullptr;
    }
    if (cancel) {
        cancel();
    }
}

}  // namespace kavrel
