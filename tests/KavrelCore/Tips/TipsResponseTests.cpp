#include "KavrelCore/Tips/TipsResponse.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kavrel;

TEST(TipsResponse, DecodesTheAnswerAndEncodesWithoutAbsentMembers) {
    const auto response = nlohmann::json::parse(
        R"({"segment":null,"tips":[{"id":"t1","body":"**Test** je audio","sort_order":2}],"meeting_count":3})")
                              .get<TipsResponse>();
    EXPECT_EQ(response, (TipsResponse{std::nullopt, {{"t1", "**Test** je audio", 2, {}}}, 3}));
    EXPECT_EQ(nlohmann::json(TipsResponse{std::nullopt, {}, std::nullopt}).dump(), R"({"tips":[]})");
    const TipsResponse full{"starter", {{"t1", "a", 1, {}}}, 1};
    EXPECT_EQ(nlohmann::json(full).get<TipsResponse>(), full);
    EXPECT_EQ(nlohmann::json(full.tips[0]).dump(), R"({"body":"a","id":"t1","sort_order":1})");
    // Translations survive the cache, and the interface's language picks among them.
    const TipsResponse translated{"starter", {{"t1", "Test je audio", 1, {{"en", "Test your audio"}}}}, 1};
    const auto back = nlohmann::json(translated).get<TipsResponse>();
    EXPECT_EQ(back, translated);
    EXPECT_EQ(back.tips[0].bodyFor("en"), "Test your audio");
    EXPECT_EQ(back.tips[0].bodyFor("nl"), "Test je audio");
    EXPECT_EQ(back.tips[0].bodyFor("de"), "Test je audio");
}

TEST(TipsResponse, AnswerWithoutTipsOrWithABadTipDoesNotDecode) {
    EXPECT_THROW(nlohmann::json::parse(R"({"segment":"starter"})").get<TipsResponse>(), nlohmann::json::exception);
    EXPECT_THROW(nlohmann::json::parse(R"({"tips":[{"id":"t1","body":"a"}]})").get<TipsResponse>(),
                 nlohmann::json::exception);
}
