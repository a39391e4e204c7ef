/*
 * Checks the mock's pending e-mail change from sending to cancelling or confirming, alone and
 * under the real controller. Reading the status is not neutral here: with automatic confirmation
 * on, each read during a pending change counts as a poll, and the change disappears at the set
 * number. The tests therefore depend on exactly how often and in which order they read it.
 */
#include "KavrelCore/Mocks/MockEmailChangeService.hpp"

#include "KavrelCore/Account/EmailChangeController.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace kavrel;

namespace {

const Date mockEmailChangeServiceStart = Date{} + std::chrono::seconds(1'750'000'000);

class MockEmailChangeServiceTest : public ::testing::Test {
protected:
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(mockEmailChangeServiceStart);
    std::shared_ptr<MockEmailChangeService> service = std::make_shared<MockEmailChangeService>(clock);

    // Every call is one poll of the service. If the service fails, the failure is recorded and the
    // test goes on with an empty status.
    EmailChangeStatus status() {
        const auto answer = service->status();
        EXPECT_TRUE(answer);
        return answer.value_or(EmailChangeStatus::none());
    }
};

}  // namespace

TEST_F(MockEmailChangeServiceTest, ASendStoresTheTrimmedLowerCasedAddress) {
    ASSERT_TRUE(service->sendEmailChange("  Nieuw.Adres@Example.NL\n", std::nullopt));
    EXPECT_EQ(status(), (EmailChangeStatus{"nieuw.adres@example.nl", 0, mockEmailChangeServiceStart}));
    EXPECT_EQ(status(), (EmailChangeStatus{"nieuw.adres@example.nl", 0, mockEmailChangeServiceStart}));  // never confirms by default
}

TEST_F(MockEmailChangeServiceTest, AnInvalidAddressFailsAndLeavesThePendingChange) {
    service->setAutoConfirmAfterPolls(3);
    ASSERT_TRUE(service->sendEmailChange("a@example.nl", "x"));
    status();  // poll 1 of 3
    // The clock moves so that a refused send which still replaced the change would show a later
    // date. The status below must keep the original start.
    clock->advance(5);
    // These cover an empty text, only spaces, no at sign, a domain without a dot and a space
    // inside the name.
    for (const char* address : {"", "   ", "geen-adres", "a@b", "a b@example.nl"}) {
        const auto failed = service->sendEmailChange(address, std::nullopt);
        ASSERT_FALSE(failed) << address;
        EXPECT_EQ(failed.error(), (EmailChangeError{EmailChangeErrorCode::invalidEmail, std::nullopt}));
    }
    EXPECT_EQ(status(), (EmailChangeStatus{"a@example.nl", 0, mockEmailChangeServiceStart}));  // poll 2
    // The five refused sends neither reset nor advance the poll count, so this read is the third
    // and ends the change.
    EXPECT_EQ(status(), EmailChangeStatus::none());                      // poll 3 confirms
}

TEST_F(MockEmailChangeServiceTest, AutoConfirmCountsOnlyWhilePending) {
    // With a limit of 1 the first read after a send already confirms. The setting stays in force,
    // so the second send ends the same way.
    service->setAutoConfirmAfterPolls(1);
    EXPECT_EQ(status(), EmailChangeStatus::none());
    ASSERT_TRUE(service->sendEmailChange("a@example.nl", std::nullopt));
    EXPECT_EQ(status(), EmailChangeStatus::none());
    ASSERT_TRUE(service->sendEmailChange("b@example.nl", std::nullopt));
    EXPECT_EQ(status(), EmailChangeStatus::none());
}

TEST_F(MockEmailChangeServiceTest, CancelAlwaysSucceeds) {
    // Cancelling succeeds even when nothing is pending.
    EXPECT_TRUE(service->cancel());
    EXPECT_EQ(status(), EmailChangeStatus::none());
    ASSERT_TRUE(service->sendEmailChange("a@example.nl", std::nullopt));
    EXPECT_TRUE(service->cancel());
    EXPECT_EQ(status(), EmailChangeStatus::none());
}

TEST(MockEmailChangeService, TheControllerSeesTheChangeConfirmed) {
    // A clock whose sleep only moves its own time: the poll cycles follow each other at once.
    auto clock = std::make_shared<ManualClock>(mockEmailChangeServiceStart, ManualClock::SleepMode::advancesTime);
    auto service = std::make_shared<MockEmailChangeService>(clock);
    service->setAutoConfirmAfterPolls(3);
    std::mutex lock;
    std::condition_variable done;
    std::optional<std::string> completed;
    // The callback refers to the mutex, the condition and the result, so these are declared before
    // the controller and outlive the test's hold on it.
    auto controller = EmailChangeController::create(service, clock, [&](const std::string& address) {
        // The lock guards `completed`, because the callback may run on a different thread from the
        // one waiting below.
        std::lock_guard guard(lock);
        completed = address;
        done.notify_all();
    });
    ASSERT_TRUE(controller->start("Nieuw@Example.nl", std::nullopt));  // the refresh is poll 1
    std::unique_lock guard(lock);
    // The predicate also covers a confirmation that arrived before the wait began, whose
    // notification would otherwise be missed.
    ASSERT_TRUE(done.wait_for(guard, std::chrono::seconds(10), [&] { return completed.has_value(); }));
    EXPECT_EQ(completed, "nieuw@example.nl");
    EXPECT_EQ(controller->currentStatus(), EmailChangeStatus::none());
    EXPECT_EQ(clock->now(), mockEmailChangeServiceStart + std::chrono::seconds(20));  // two polls of 10 s after the first refresh
}
