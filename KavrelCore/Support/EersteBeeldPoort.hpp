#pragma once

#include <functional>
#include <memory>

namespace kavrel {

class Clock;
class Executor;

/// A one-shot gate: runs its action once, at the first data (`dataBinnen()`) or when its alarm
/// fires after the deadline, whichever comes first; never after `stop()`.
///
/// The gate is meant to be driven from one thread (the UI thread, with `hoofdwekker` posting the
/// alarm there). Its state is still guarded, so an alarm firing on another thread is safe; only
/// a `stop()` racing such an alarm on another thread may then come too late.
class EersteBeeldPoort {
public:
    /// An alarm: arranges `action` to run once after `seconds` and returns a function that
    /// cancels the arrangement.
    using Wekker = std::function<std::function<void()>(double seconds, std::function<void()> action)>;

    /// The waiting time the dashboard uses.
    static constexpr double deadline = 0.45;

    /// The alarm the application uses: waits on `clock` in a task of its own, then posts the
    /// action to `mainExecutor` (the UI thread). Once cancelled, the action never runs, not even
    /// when it was already posted; cancelling stops the wait at once.
    static Wekker hoofdwekker(std::shared_ptr<Clock> clock, std::shared_ptr<Executor> mainExecutor);

    /// Arms the gate: calls `wekker` once with `seconds` and the gate's timeout step, which holds
    /// the gate only weakly. An alarm that fires at once opens the gate before this returns.
    EersteBeeldPoort(double seconds, const Wekker& wekker, std::function<void()> onOpen);
    /// Drops the alarm without running the action.
    ~EersteBeeldPoort();

    EersteBeeldPoort(const EersteBeeldPoort&) = delete;
    EersteBeeldPoort& operator=(const EersteBeeldPoort&) = delete;

    /// The first data has arrived: opens the gate now, unless it opened or stopped before.
    void dataBinnen();
    /// Disarms the gate for good; the action will not run.
    void stop();

private:
    struct State;
    static void open(State& state);

    std::shared_ptr<State> state_;
};

}  // namespace kavrel
