/*
 * Checks which greeting key an hour gives and which first name a profile gives, without a window
 * or a model.
 */
#include "Kavrel/Features/Dashboard/DashboardGreeting.hpp"

#include <gtest/gtest.h>

using namespace kavrel;

namespace {

// The email is always filled in, so a name taken from it instead of the fallback would fail the
// checks.
UserProfile greeted(std::optional<std::string> name) {
    UserProfile p;
    p.userId = "u1";
    p.email = "anna.de.vries@example.com";
    p.fullName = std::move(name);
    return p;
}

}  // namespace

TEST(DashboardGreeting, HourBoundariesAndFirstName) {
    // The hours sit on both sides of each switch: 11 to 12 and 17 to 18.
    EXPECT_EQ(DashboardGreeting::keyForHour(11), "dashboard.greeting_morning");
    EXPECT_EQ(DashboardGreeting::keyForHour(12), "dashboard.greeting_afternoon");
    EXPECT_EQ(DashboardGreeting::keyForHour(17), "dashboard.greeting_afternoon");
    EXPECT_EQ(DashboardGreeting::keyForHour(18), "dashboard.greeting_evening");
    EXPECT_EQ(DashboardGreeting::firstName(greeted("Jan Piet Klaas Joris")), QStringLiteral("Jan"));
    EXPECT_EQ(DashboardGreeting::firstName(greeted("   Eva Smit")), QStringLiteral("Eva"));
    // A blank name, no name and no profile share one fallback.
    EXPECT_EQ(DashboardGreeting::firstName(greeted("   ")), QStringLiteral("daar"));
    EXPECT_EQ(DashboardGreeting::firstName(greeted(std::nullopt)), QStringLiteral("daar"));
    EXPECT_EQ(DashboardGreeting::firstName(std::nullopt), QStringLiteral("daar"));
}
