/*
 * Exercises cancellable threads together with the clocks they sleep on, then the queued executor
 * and two numeric helpers. A sleep returns a value when its time has passed and none when its task
 * is cancelled; it learns of the cancellation through the stop token of the current thread. With
 * the manual clock, a test first waits until its sleepers are parked, then moves the time, and
 * then joins or polls, because a woken thread still needs real time to run.
 */
#include "KavrelCore/Support/Clock.hpp"
#include "KavrelCore/Support/Executor.hpp"
#include "KavrelCore/Support/Saturating.hpp"
#include "KavrelCore/Support/Task.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

using namespace kavrel;
using namespace std::chrono_literals;

namespace {
const Date taskAndClockStart = Date{} + std::chrono::seconds(1'700'000'000);
}

TEST(Task, CancelWakesASystemClockSleep) {
    SystemClock clock;
    std::promise<bool> cancelled;
    auto result = cancelled.get_future();
    Task task([&] { cancelled.set_value(!clock.sleep(3600).has_value()); });
    // Gives the task time to enter its sleep, so that the cancel has to wake it and not merely
    // prevent it.
    std::this_thread::sleep_for(20ms);
    const auto before = std::chrono::steady_clock::now();
    task.cancelAndJoin();
    EXPECT_TRUE(result.get());
    // Far below the 3600 seconds asked for, yet generous enough for a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
}

TEST(Task, CancelWakesAManualClockSleep) {
    ManualClock clock(taskAndClockStart);
    std::atomic<bool> cancelled{false};
    Task task([&] { cancelled = !clock.sleep(10).has_value(); });
    // Makes sure the cancel meets a sleep that is already parked.
    ASSERT_TRUE(clock.waitForSleepers(1));
    task.cancelAndJoin();
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(clock.sleeperCount(), 0);
}

TEST(Task, DestroyingItsOwnHandleFromInsideDoesNotSelfJoin) {
    // A timer task that ends the work it belongs to releases its own handle.
    auto holder = std::make_shared<std::unique_ptr<Task>>();
    std::promise<void> done;
    auto finished = done.get_future();
    std::promise<void> handleSet;
    auto ready = handleSet.get_future().share();
    *holder = std::make_unique<Task>([holder, ready, &done] {
        // The thread may start before the assignment to the holder is complete; waiting here keeps
        // it from reading the handle too early.
        ready.wait();
        EXPECT_TRUE((*holder)->isCurrent());
        (*holder)->cancel();
        // Also breaks the ownership cycle: the holder owns the task, whose closure owns the
        // holder.
        holder->reset();  // runs ~Task on its own thread
        // Uses a capture after the handle is gone, so the closure must live until the work
        // returns, not just as long as its Task.
        done.set_value();
    });
    handleSet.set_value();
    ASSERT_EQ(finished.wait_for(5s), std::future_status::ready);
}

TEST(Task, ReassigningCancelsAndJoinsThePreviousWork) {
    std::atomic<bool> firstEnded{false};
    SystemClock clock;
    Task task([&] {
        (void)clock.sleep(3600);
        firstEnded = true;
    });
    // The assignment must cancel the hour-long sleep and wait for the old thread before it
    // returns; the flag is read straight afterwards without a join.
    task = Task([] {});
    EXPECT_TRUE(firstEnded);
    task.join();
}

// On a plain thread there is no token that could stop a sleep, so it runs its full time and
// succeeds.
TEST(Task, CurrentStopTokenOutsideATaskNeverStops) {
    EXPECT_FALSE(Task::currentStopToken().stop_possible());
    EXPECT_FALSE(Task::isCurrentCancelled());
    SystemClock clock;
    EXPECT_TRUE(clock.sleep(0.001).has_value());
}

TEST(Task, RunWithStopTokenLendsCancellationToBlockingCalls) {
    std::stop_source source;
    source.request_stop();
    SystemClock clock;
    // The source was stopped beforehand, so the 60-second sleep must give up at once. The token is
    // lent for this call alone, as the check after it shows.
    Task::runWithStopToken(source.get_token(), [&] { EXPECT_FALSE(clock.sleep(60).has_value()); });
    EXPECT_FALSE(Task::isCurrentCancelled());
}

TEST(ManualClock, ManySleepersWakeInDeadlineOrderAsTimeAdvances) {
    ManualClock clock(taskAndClockStart);
    std::mutex lock;
    std::vector<int> woke;
    std::vector<Task> tasks;
    for (int seconds : {30, 10, 20}) {
        tasks.emplace_back([&, seconds] {
            ASSERT_TRUE(clock.sleep(seconds).has_value());
            std::lock_guard guard(lock);
            woke.push_back(seconds);
        });
    }
    ASSERT_TRUE(clock.waitForSleepers(3));
    // At 15 seconds only the 10-second sleeper is due; the next step reaches 30 and wakes the
    // other two.
    clock.advance(15);
    const auto wokenCount = [&] {
        std::lock_guard guard(lock);
        return woke.size();
    };
    EXPECT_EQ(clock.sleeperCount(), 2);  // the step woke the first sleeper alone
    for (int i = 0; i < 15000 && wokenCount() < 1; ++i) std::this_thread::sleep_for(2ms);
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(woke, std::vector<int>{10});
    }
    clock.advance(15);
    for (auto& task : tasks) task.join();
    // The last two wake in the same step and may record themselves in either order, so only the
    // size and the first entry are checked.
    EXPECT_EQ(woke.size(), 3u);
    EXPECT_EQ(woke.front(), 10);
    EXPECT_EQ(clock.now(), taskAndClockStart + 30s);
}

// The count of parked sleepers must follow from the step or cancel itself, not from when the woken
// threads get to run. Otherwise a test could take a sleeper that is already finished for one that
// still waits.
TEST(ManualClock, ASleeperEndedByAStepOrACancelIsNoLongerParkedBeforeItsThreadRuns) {
    // Many sleepers at once, so that some woken thread is still to leave its wait when the
    // count is read; each case moves the time by `step` and cancels `cancelled` of them.
    struct Case {
        const char* name;
        double step;
        int cancelled;
        int parkedAfter;
    };
    constexpr int sleepers = 8;
    for (const Case c : {Case{"step past every deadline", 10, 0, 0},
                         Case{"step short of every deadline", 9.5, 0, sleepers},
                         Case{"cancel some, step short", 9.5, 3, sleepers - 3},
                         Case{"cancel some, step past", 10, 3, 0}}) {
        SCOPED_TRACE(c.name);
        ManualClock clock(taskAndClockStart);
        std::atomic<int> woken = 0;
        std::vector<Task> tasks;
        for (int i = 0; i < sleepers; ++i) {
            tasks.emplace_back([&] {
                if (clock.sleep(10).has_value()) ++woken;
            });
        }
        ASSERT_TRUE(clock.waitForSleepers(sleepers));
        EXPECT_EQ(clock.sleepsBegun(), sleepers);
        for (int i = 0; i < c.cancelled; ++i) tasks[static_cast<std::size_t>(i)].cancel();
        clock.advance(c.step);
        EXPECT_EQ(clock.sleeperCount(), c.parkedAfter);
        // With no time allowed this is a plain query: no more sleepers are parked than the count
        // has just said.
        EXPECT_EQ(clock.waitForSleepers(c.parkedAfter + 1, 0ms), false);
        // A wake is final: moving the time back does not put a woken sleeper to sleep again.
        clock.advance(-c.step);
        if (c.parkedAfter == 0) {
            for (int i = 0; i < 15000 && woken < sleepers - c.cancelled; ++i) std::this_thread::sleep_for(2ms);
            EXPECT_EQ(woken, sleepers - c.cancelled);
        }
        // The time is back at the start here, so 20 seconds pass every deadline of 10 and the
        // joins below can finish.
        clock.advance(20);  // ends what still sleeps
        for (auto& task : tasks) task.join();
        // Sleepers cancelled before the step stay cancelled and are not counted as woken, although
        // the time later passed their deadline.
        EXPECT_EQ(woken, sleepers - c.cancelled);
        EXPECT_EQ(clock.sleeperCount(), 0);
    }
}

TEST(ManualClock, AStepWaitsForTheLoopsNextSleepNotTheOneItEnded) {
    // A loop that records the time of each pass between its sleeps of one second.
    ManualClock clock(taskAndClockStart);
    std::mutex lock;
    std::vector<double> passes;
    std::atomic<bool> stop = false;
    Task loop([&] {
        while (!stop && clock.sleep(1).has_value()) {
            std::lock_guard guard(lock);
            passes.push_back(secondsBetween(taskAndClockStart, clock.now()));
        }
    });
    ASSERT_TRUE(clock.waitForSleep(1));
    for (int i = 0; i < 50; ++i) {
        // Returns once the loop has begun its next sleep, so the pass has already been recorded
        // when the list is read.
        ASSERT_TRUE(clock.step(1));
        std::lock_guard guard(lock);
        // The pass ran before the next sleep began, at the time of this step and no later one.
        ASSERT_EQ(passes.size(), static_cast<std::size_t>(i + 1));
        EXPECT_EQ(passes.back(), i + 1.0);
    }
    // One sleep before the first step and one more after each of the 50 steps.
    EXPECT_EQ(clock.sleepsBegun(), 51);
    // Must be set before the last step: the loop then wakes, records a pass and leaves. The other
    // way round it could park again, and the join would hang.
    stop = true;
    clock.advance(1);
    loop.join();
    EXPECT_FALSE(clock.waitForSleep(52, 0ms));
}

TEST(ManualClock, AdvancesTimeModeMovesTheClockOnSleep) {
    ManualClock clock(taskAndClockStart, ManualClock::SleepMode::advancesTime);
    // No other thread moves the time in this mode; the sleep itself shifts the clock by 5 seconds
    // and returns.
    ASSERT_TRUE(clock.sleep(5).has_value());
    EXPECT_EQ(clock.now(), taskAndClockStart + 5s);
    clock.advance(-2);
    EXPECT_EQ(clock.now(), taskAndClockStart + 3s);
}

TEST(ManualClock, ZeroOrNegativeSleepReturnsAtOnce) {
    ManualClock clock(taskAndClockStart);
    // Nothing advances this clock, so a sleep that parked here would block the test for good.
    EXPECT_TRUE(clock.sleep(0).has_value());
    EXPECT_TRUE(clock.sleep(-4).has_value());
    EXPECT_EQ(clock.now(), taskAndClockStart);
}

TEST(SystemClock, NegativeNanAndHugeWaitsDoNotCrash) {
    SystemClock clock;
    EXPECT_TRUE(clock.sleep(-1).has_value());
    // Not a number counts as no wait at all, whereas infinity below must wait until it is
    // cancelled.
    EXPECT_TRUE(clock.sleep(std::nan("")).has_value());
    std::atomic<bool> cancelled{false};
    Task task([&] { cancelled = !clock.sleep(std::numeric_limits<double>::infinity()).has_value(); });
    std::this_thread::sleep_for(10ms);
    task.cancelAndJoin();
    EXPECT_TRUE(cancelled);
}

TEST(QueuedExecutor, RunsWorkPostedWhileRunning) {
    QueuedExecutor executor;
    std::vector<int> order;
    executor.post([&] {
        order.push_back(1);
        executor.post([&] { order.push_back(2); });
    });
    EXPECT_EQ(executor.pendingCount(), 1u);
    // The count includes the item that was posted during the run, so draining goes on until the
    // queue is empty.
    EXPECT_EQ(executor.runPending(), 2);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(Clock, DatesCenturiesApartAreTakenApartWithoutOverflow) {
    // The clock counts 64-bit nanoseconds: 300 years do not fit in one count, each date does.
    const auto seconds300Years = std::int64_t{300} * 365 * 24 * 3600;
    const Date later = Date{} + std::chrono::seconds(1'740'000'000);
    const Date earlier = Date{} + std::chrono::seconds(1'740'000'000 - seconds300Years);
    EXPECT_DOUBLE_EQ(secondsBetween(earlier, later), static_cast<double>(seconds300Years));
    EXPECT_DOUBLE_EQ(secondsBetween(later, earlier), -static_cast<double>(seconds300Years));
    // The widest possible distance: both ends are turned into floating-point seconds first and
    // subtracted after that.
    EXPECT_DOUBLE_EQ(secondsBetween(Date::min(), Date::max()),
                     std::chrono::duration<double>(Date::max().time_since_epoch()).count() -
                         std::chrono::duration<double>(Date::min().time_since_epoch()).count());
    EXPECT_EQ(secondsBetween(later, later + std::chrono::milliseconds(1500)), 1.5);
}

TEST(Saturating, AConversionBeyondTheRangeHoldsAtItsEnds) {
    constexpr auto top = std::numeric_limits<std::int64_t>::max();
    constexpr auto bottom = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(saturatingInt64(1e300), top);
    EXPECT_EQ(saturatingInt64(-1e300), bottom);
    EXPECT_EQ(saturatingInt64(std::numeric_limits<double>::infinity()), top);
    // This is 2 to the power 63, one more than the largest value. The largest value itself rounds
    // to this number as a double, so a "greater than" test against it would let this input through
    // to an undefined cast.
    EXPECT_EQ(saturatingInt64(9223372036854775808.0), top);
    // The lower end is exact in a double, so this is in range and not clamped.
    EXPECT_EQ(saturatingInt64(-9223372036854775808.0), bottom);
    EXPECT_EQ(saturatingInt64(std::nan("")), 0);
    // In range the fraction is cut off towards zero, not rounded down to -3.
    EXPECT_EQ(saturatingInt64(-2.9), -2);
    EXPECT_EQ(saturatingInt64(3630.7), 3630);
}
