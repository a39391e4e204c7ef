#include "KavrelCore/Tips/TipsResponse.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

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

TEST(TipsResponse, ATranslationsKeyOfAnotherShapeIsIgnoredLikeAnUnknownKey) {
    using Translations = std::map<std::string, std::string>;
    struct Case {
        const char* translations;
        Translations kept;
    };
    const std::vector<Case> cases{
        {R"({"en":5})", {}},
        {R"(["en","Test your audio"])", {}},
        {R"("Test your audio")", {}},
        {"7", {}},
        {"null", {}},
        {R"({"en":{"text":"Test your audio"}})", {}},
        // What can be read of it still serves.
        {R"({"en":"Test your audio","de":false})", {{"en", "Test your audio"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.translations);
        // The whole answer still decodes, the tip with it and the one beside it.
        const auto answer = nlohmann::json::parse(std::string(R"({"tips":[{"id":"t1","body":"Test je audio","sort_order":1,"translations":)") +
                                                  c.translations +
                                                  R"(},{"id":"t2","body":"Nodig je team uit","sort_order":2}]})");
        TipsResponse response;
        ASSERT_NO_THROW(response = answer.get<TipsResponse>());
        ASSERT_EQ(response.tips.size(), 2u);
        EXPECT_EQ(response.tips[0].translations, c.kept);
        EXPECT_EQ(response.tips[0].bodyFor("en"), c.kept.empty() ? "Test je audio" : c.kept.at("en"));
        EXPECT_EQ(response.tips[1].id, "t2");
    }
}

// A count or an order the backend sends as a number beyond int (1e30 is a float to the parser;
// the parser refuses 1e400, but a value built in memory may be infinite or not a number): the
// answer does not decode, as with any other value of the wrong kind,
// instead of being converted to some int. What fits is read as it always was.
TEST(TipsResponse, ANumberBeyondIntDoesNotDecode) {
    struct Case {
        nlohmann::json value;
        std::optional<int> read;  // none: the answer does not decode
    };
    const std::vector<Case> cases{
        {nlohmann::json::parse("3"), 3},
        {nlohmann::json::parse("2147483647"), 2147483647},
        {nlohmann::json::parse("-2147483648"), -2147483647 - 1},
        {nlohmann::json::parse("4.0"), 4},
        {nlohmann::json::parse("2147483647.5"), 2147483647},
        {nlohmann::json::parse("1e30"), std::nullopt},
        {nlohmann::json::parse("-1e30"), std::nullopt},
        {nlohmann::json(HUGE_VAL), std::nullopt},
        {nlohmann::json(-HUGE_VAL), std::nullopt},
        {nlohmann::json(std::nan("")), std::nullopt},
        {nlohmann::json::parse("2147483648"), std::nullopt},
        {nlohmann::json::parse("2147483648.0"), std::nullopt},
        {nlohmann::json::parse("-2147483649"), std::nullopt},
        {nlohmann::json::parse("18446744073709551615"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        const nlohmann::json tip{{"id", "t1"}, {"body", "a"}, {"sort_order", c.value}};
        const nlohmann::json byOrder{{"tips", {tip}}};
        const nlohmann::json byCount{{"tips", nlohmann::json::array()}, {"meeting_count", c.value}};
        if (c.read) {
            EXPECT_EQ(byOrder.get<TipsResponse>().tips.at(0).sortOrder, *c.read);
            EXPECT_EQ(byCount.get<TipsResponse>().meetingCount, c.read);
        } else {
            EXPECT_THROW(byOrder.get<TipsResponse>(), std::exception);
            EXPECT_THROW(byCount.get<TipsResponse>(), std::exception);
        }
    }
}
