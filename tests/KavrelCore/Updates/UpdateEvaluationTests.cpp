/*
 * Checks the rule that turns a policy, a running version and a time into an update status, without
 * a backend, store or clock.
 */
#include "KavrelCore/Updates/UpdateService.hpp"

#include <gtest/gtest.h>

using namespace kavrel;
using Kind = UpdateStatus::Kind;

namespace {
// A fixed time keeps the table independent of the day it runs.
const Date now = Date{} + std::chrono::seconds(1'750'000'000);
const auto day = std::chrono::hours(24);
}  // namespace

TEST(UpdateEvaluation, MinimumLatestAndTheMandatoryDate) {
    struct Case {
        const char* running;
        const char* minimum;
        const char* latest;
        std::optional<Date> mandatoryAfter;
        Kind expected;
    };
    // Below the minimum an update is required unless the mandatory date is still ahead; the exact
    // moment already counts as reached. At or above the minimum the date has no say, so 1.1.0 is
    // merely offered 1.2.0.
    const Case cases[] = {
        {"1.0.0", "1.1.0", "1.2.0", std::nullopt, Kind::updateRequired},
        {"1.0.0", "1.1.0", "1.2.0", now + day, Kind::updateAvailable},
        {"1.0.0", "1.1.0", "1.2.0", now, Kind::updateRequired},
        {"1.0.0", "1.1.0", "1.2.0", now - day, Kind::updateRequired},
        {"1.1.0", "1.1.0", "1.2.0", now - day, Kind::updateAvailable},
        {"1.2.0", "1.1.0", "1.2.0", std::nullopt, Kind::upToDate},
        {"1.3.0", "1.1.0", "1.2.0", std::nullopt, Kind::upToDate},
    };
    for (const auto& c : cases) {
        const UpdatePolicy policy{c.minimum, c.latest, "https://example.com/download", c.mandatoryAfter};
        const auto status = UpdateService::evaluate(policy, c.running, now);
        EXPECT_EQ(status.kind, c.expected) << c.running << " min " << c.minimum;
        // The policy comes with the status only when there is an update to act on.
        if (c.expected == Kind::upToDate) {
            EXPECT_EQ(status.policy, std::nullopt);
        } else {
            EXPECT_EQ(status.policy, policy);
        }
    }
}
