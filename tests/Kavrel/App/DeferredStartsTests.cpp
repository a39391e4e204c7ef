/*
 * Checks a queue that holds callbacks until it is opened, noting each run in a vector so that
 * order and count can both be compared.
 */
#include "Kavrel/App/DeferredStarts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kavrel;

TEST(DeferredStarts, HoldsStartsUntilOpenThenRunsThemInOrderAndLaterOnesAtOnce) {
    DeferredStarts starts;
    std::vector<std::string> ran;
    starts.run([&] { ran.push_back("detection start"); });
    starts.run([&] { ran.push_back("watcher start"); });
    // A stop asked for before the first frame stays behind its start.
    starts.run([&] { ran.push_back("detection stop"); });
    EXPECT_TRUE(ran.empty());
    EXPECT_FALSE(starts.isOpen());

    starts.open();
    EXPECT_TRUE(starts.isOpen());
    EXPECT_EQ(ran, (std::vector<std::string>{"detection start", "watcher start", "detection stop"}));

    // Open: at once. Opening again runs nothing twice.
    starts.run([&] { ran.push_back("detection start again"); });
    // The count of 4 below is the three held starts plus the one after opening; a replay on this
    // second open would make it larger.
    starts.open();
    EXPECT_EQ(ran.size(), 4u);
    EXPECT_EQ(ran.back(), "detection start again");
}

TEST(DeferredStarts, AStartThatAsksForAnotherWhileOpeningRunsItAtOnce) {
    DeferredStarts starts;
    std::vector<int> ran;
    starts.run([&] {
        ran.push_back(1);
        // This call comes while 3 is still waiting, so the nested 2 has to run before it: 1, 2, 3
        // and not 1, 3, 2.
        starts.run([&] { ran.push_back(2); });
    });
    starts.run([&] { ran.push_back(3); });
    starts.open();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}
