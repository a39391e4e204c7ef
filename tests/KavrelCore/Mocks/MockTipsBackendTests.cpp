/*
 * Checks that the mock tips backend gives the same complete answer on each call, and that the tips
 * service can load it.
 */
#include "KavrelCore/Mocks/MockTipsBackend.hpp"
#include "KavrelCore/Support/InMemoryKeyValueStore.hpp"
#include "KavrelCore/Tips/TipsService.hpp"

#include <gtest/gtest.h>

using namespace kavrel;

TEST(MockTipsBackend, AnswersTheSameFiveTipsInOrder) {
    MockTipsBackend backend;
    const auto first = backend.fetchTips();
    const auto second = backend.fetchTips();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(first->segment, "starter");
    EXPECT_EQ(first->meetingCount, 1);
    ASSERT_EQ(first->tips.size(), 5u);
    // Ids and sort order count from 1 while the index starts at 0, so the first tip is t1.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(first->tips[i].id, "t" + std::to_string(i + 1));
        EXPECT_EQ(first->tips[i].sortOrder, i + 1);
        EXPECT_FALSE(first->tips[i].body.empty());
        // Both languages of the interface have their own text.
        EXPECT_FALSE(first->tips[i].bodyFor("en").empty());
        EXPECT_NE(first->tips[i].bodyFor("en"), first->tips[i].bodyFor("nl"));
    }

    TipsService service(std::make_shared<MockTipsBackend>(), std::make_shared<InMemoryKeyValueStore>());
    const auto loaded = service.loadTips();
    ASSERT_TRUE(loaded);
    // The service shows four of the five tips, even with a store in which nothing has been saved.
    EXPECT_EQ(service.visibleTips(*loaded).size(), 4u);
}
