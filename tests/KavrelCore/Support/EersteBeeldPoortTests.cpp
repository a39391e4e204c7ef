/*
 * Checks the gate that runs its action once, on whichever of data or deadline comes first, and not
 * at all once it is stopped or released. The first tests replace the alarm with plain callbacks,
 * so every order of events can be played on one thread. The fixture then uses the real alarm: a
 * thread sleeps on a manual clock and posts its step to a queue, which the test drains itself.
 * Time may be moved only after that thread is parked on the clock, which the helpers see to.
 */
#include "KavrelCore/Support/Clock.hpp"
#include "KavrelCore/Support/EersteBeeldPoort.hpp"
#include "KavrelCore/Support/Executor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace kavrel;
using namespace std::chrono_literals;

namespace {

// An alarm driven by hand: remembers what the gate asked for and fires when told.
struct HandAlarm {
    int armed = 0;
    double delay = -1;
    // Kept after it has run, so a script can fire it twice or fire it after the gate is gone.
    std::function<void()> step;
    int cancels = 0;

    EersteBeeldPoort::Wekker wekker() {
        // Both closures point back at this object, so it has to outlive the gate that holds them;
        // the tests declare the alarm before the gate for that reason.
        return [this](double seconds, std::function<void()> action) {
            ++armed;
            delay = seconds;
            step = std::move(action);
            return [this] { ++cancels; };
        };
    }
};

}  // namespace

TEST(EersteBeeldPoort, FirstOfDataDeadlineOrStopDecides) {
    // d = dataBinnen, f = the alarm fires, s = stop, r = the gate is released.
    struct Case {
        // After r only f may follow, because d and s go through the pointer that r has emptied.
        std::string script;
        int runs;
        int cancels;
    };
    // In "sdf" the stop cancels the alarm once, and the later data and alarm change nothing: 0
    // runs, 1 cancel. In "rf" the release drops the cancel callback without calling it, and the
    // step that is still held must not reach the destroyed gate: 0 runs, 0 cancels.
    const Case cases[] = {
        {"d", 1, 1},    {"df", 1, 1},  {"f", 1, 1},   {"fd", 1, 1},   {"dd", 1, 1}, {"ff", 1, 1},
        {"sdf", 0, 1},  {"sfd", 0, 1}, {"ds", 1, 1},  {"fs", 1, 1},   {"ss", 0, 1}, {"rf", 0, 0},
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        HandAlarm alarm;
        int runs = 0;
        auto gate = std::make_unique<EersteBeeldPoort>(0.45, alarm.wekker(), [&] { ++runs; });
        for (char event : c.script) {
            switch (event) {
            case 'd': gate->dataBinnen(); break;
            case 'f': alarm.step(); break;
            case 's': gate->stop(); break;
            case 'r': gate.reset(); break;
            }
        }
        EXPECT_EQ(runs, c.runs) << c.script;
        EXPECT_EQ(alarm.cancels, c.cancels) << c.script;
        EXPECT_EQ(alarm.armed, 1) << c.script;
        EXPECT_EQ(alarm.delay, 0.45) << c.script;
    }
}

TEST(EersteBeeldPoort, AnAlarmThatFiresAtOnceOpensDuringConstruction) {
    int runs = 0;
    int cancels = 0;
    // The step runs before the alarm has returned its cancel callback, so the gate must cope with
    // opening while it has no such callback yet.
    EersteBeeldPoort gate(
        2.5,
        [&](double seconds, std::function<void()> action) {
            EXPECT_EQ(seconds, 2.5);
            action();
            return std::function<void()>([&] { ++cancels; });
        },
        [&] { ++runs; });
    EXPECT_EQ(runs, 1);
    gate.dataBinnen();
    gate.stop();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(cancels, 0);  // it had already fired: nothing left to cancel
}

namespace {

// The application's alarm on a hand-driven clock; the "UI thread" is this test's thread.
class ClockAlarmTest : public ::testing::Test {
protected:
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Date{} + 1000s);
    std::shared_ptr<QueuedExecutor> ui = std::make_shared<QueuedExecutor>();
    int runs = 0;
    std::optional<EersteBeeldPoort> gate;

    void arm() {
        gate.emplace(EersteBeeldPoort::deadline, EersteBeeldPoort::hoofdwekker(clock, ui), [this] { ++runs; });
        // Without this wait the clock could move before the alarm starts its sleep, and the
        // deadline would then be counted from the later time and not be reached.
        ASSERT_TRUE(clock->waitForSleepers(1));
    }

    // Passes the deadline and waits (in real time) until the alarm has posted its step.
    void passDeadline() {
        clock->advance(EersteBeeldPoort::deadline);
        // The clock wakes a real thread, so the post comes a little later; the loop gives it at
        // least five seconds before the assertion fails.
        for (int i = 0; i < 5000 && ui->pendingCount() == 0; ++i) std::this_thread::sleep_for(1ms);
        ASSERT_EQ(ui->pendingCount(), 1u);
    }
};

}  // namespace

TEST_F(ClockAlarmTest, OpensAtTheDeadlineOnTheUiThread) {
    arm();
    clock->advance(0.44);
    // Gives the alarm's thread time to post wrongly; an early post would show up in the next line.
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(ui->runPending(), 0);
    EXPECT_EQ(runs, 0);
    clock->advance(0.01);
    for (int i = 0; i < 5000 && ui->pendingCount() == 0; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(runs, 0);  // not on the alarm's own thread
    ui->runPending();
    EXPECT_EQ(runs, 1);
    gate->dataBinnen();
    EXPECT_EQ(runs, 1);
}

TEST_F(ClockAlarmTest, DataFirstEndsTheWait) {
    arm();
    gate->dataBinnen();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(clock->sleeperCount(), 0);  // the wait was cancelled, not left running
    clock->advance(10);
    EXPECT_EQ(ui->runPending(), 0);
    EXPECT_EQ(runs, 1);
}

TEST_F(ClockAlarmTest, StopOrReleaseEndsTheWaitWithoutRunning) {
    // The second pass releases the gate instead of stopping it; here dropping the alarm's handle
    // has to end the sleep by itself.
    for (bool release : {false, true}) {
        runs = 0;
        arm();
        if (release) gate.reset(); else gate->stop();
        EXPECT_EQ(clock->sleeperCount(), 0);
        clock->advance(10);
        EXPECT_EQ(ui->runPending(), 0);
        if (gate) gate->dataBinnen();
        EXPECT_EQ(runs, 0);
        gate.reset();
    }
}

TEST_F(ClockAlarmTest, AStepAlreadyPostedDoesNothingAfterStopOrData) {
    arm();
    passDeadline();
    gate->stop();
    // Also empties the queue, which the next round needs because passDeadline expects exactly one
    // pending step.
    ui->runPending();
    EXPECT_EQ(runs, 0);

    gate.reset();
    arm();
    passDeadline();
    gate->dataBinnen();
    EXPECT_EQ(runs, 1);
    ui->runPending();
    EXPECT_EQ(runs, 1);

    runs = 0;
    arm();
    passDeadline();
    gate.reset();
    ui->runPending();
    EXPECT_EQ(runs, 0);
}

TEST(EersteBeeldPoortClock, InlineAlarmOnItsOwnThreadOpensOnce) {
    // With an inline executor the step runs on the alarm's thread, which then lets itself go.
    auto clock = std::make_shared<ManualClock>(Date{});
    std::atomic<int> runs{0};
    std::promise<void> opened;
    EersteBeeldPoort gate(EersteBeeldPoort::deadline,
                          EersteBeeldPoort::hoofdwekker(clock, std::make_shared<InlineExecutor>()), [&] {
                              ++runs;
                              // A second opening would throw here, since a promise takes one
                              // value.
                              opened.set_value();
                          });
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(1);
    ASSERT_EQ(opened.get_future().wait_for(10s), std::future_status::ready);
    gate.dataBinnen();
    gate.stop();
    EXPECT_EQ(runs.load(), 1);
}
