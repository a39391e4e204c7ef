/*
 * Checks that a call's answer is dropped when its screen is gone, and that quitting cancels a
 * running call and waits for it to end. Both tests keep the Qt event loop running while they wait
 * for an answer. inFlight() is not tied to one screen, so the first test waits for it to reach
 * zero before it starts a second call.
 */
#include "Kavrel/Features/Shared/BackgroundCall.hpp"
#include "tests/support/HangGuard.hpp"
#include "KavrelCore/Support/Clock.hpp"
#include "tests/appsupport/ScreenRender.hpp"

#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

using namespace kavrel;

TEST(BackgroundCallTest, TheAnswerReachesOnlyAScreenThatIsStillThere) {
    int answered = 0;
    auto screen = std::make_unique<QWidget>();
    BackgroundCall::start<int>(screen.get(), [] { return 7; }, [&](int value) { answered += value; });
    ASSERT_TRUE(QTest::qWaitFor([] { return BackgroundCall::inFlight() == 0; }, test::hangGuardMs));
    EXPECT_EQ(answered, 7);

    BackgroundCall::start<int>(screen.get(), [] { return 5; }, [&](int value) { answered += value; });
    // The screen goes before the event loop runs again. The sum would become 12 if the answer 5
    // still arrived, so 7 proves it was dropped.
    screen.reset();
    ASSERT_TRUE(QTest::qWaitFor([] { return BackgroundCall::inFlight() == 0; }, test::hangGuardMs));
    EXPECT_EQ(answered, 7);
}

TEST(BackgroundCallTest, AtQuitEveryCallIsCancelledAndWaitedFor) {
    // A call that would wait a minute, like a finalise wait the backend keeps open.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    QWidget screen;
    BackgroundCall::start(&screen, [finished] {
        (void)SystemClock().sleep(60);
        finished->store(true);
    });
    const auto before = std::chrono::steady_clock::now();
    BackgroundCall::finishAll();
    EXPECT_TRUE(finished->load()) << "the call had ended by the time the application went on";
    // Half of the minute the call asks for: only a sleep cut short by the cancel can meet this.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
    // Its answer, if any is still on its way, goes nowhere; later calls run as before.
    test::settleUntilNothingPending();
    int answered = 0;
    BackgroundCall::start<int>(&screen, [] { return 1; }, [&](int value) { answered = value; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered == 1; }, test::hangGuardMs));
}
