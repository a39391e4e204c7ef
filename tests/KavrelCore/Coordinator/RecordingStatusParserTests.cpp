/*
 * Feeds reply texts to RecordingStatusParser and checks which status, if any, comes out. The
 * tables cover the accepted wrappings, the choice between several rows, the phase words, and how
 * loosely typed fields are read. Replies without a usable phase or time must give no status
 * instead of an error.
 */
#include "KavrelCore/Recording/RecordingStatusParser.hpp"
#include "KavrelCore/Support/CoreJSON.hpp"

#include <gtest/gtest.h>

using namespace kavrel;

namespace {

// An empty phase means that parse() must return no status at all.
struct Shape {
    const char* name;
    const char* reply;
    std::optional<RecordingStatusPhase> phase;
};

// Dereferences the parsed date unchecked, so pass valid date texts only.
Date at(const char* text) { return *CoreJSON::parseDate(text); }

}  // namespace

// Rows are ranked by phase and the highest wins, with failed below recording. A valid delivery or
// confirmation time makes a row delivered whatever its word says; an invalid time counts for
// nothing.
TEST(RecordingStatusParser, ShapesAndPhaseWords) {
    // Blanks and tabs around a word are trimmed, but a line break is not, so "completed" followed
    // by one is unknown. A wrapper that holds an empty list is passed over for the next.
    const std::vector<Shape> shapes{
        {"empty array", "[]", std::nullopt},
        {"empty object", "{}", std::nullopt},
        {"not JSON", "nope", std::nullopt},
        {"bare string at the top", R"("delivered")", std::nullopt},
        {"most advanced row wins, case ignored", R"([{"phase":"transcribing"},{"phase":"Delivered"}])",
         RecordingStatusPhase::delivered},
        {"failed ranks lowest", R"([{"phase":"failed"},{"phase":"recording"}])", RecordingStatusPhase::recording},
        {"all failed", R"([{"phase":"permanent_failed"}])", RecordingStatusPhase::failed},
        {"delivery time beats the word", R"({"phase":"failed","delivered_at":"2025-03-01T09:30:00Z"})",
         RecordingStatusPhase::delivered},
        {"confirmation time alone", R"({"automation_confirmed_at":"2025-03-01T09:30:00.250Z"})",
         RecordingStatusPhase::delivered},
        {"invalid confirmation time alone", R"({"automation_confirmed_at":"yesterday"})", std::nullopt},
        {"JSON text inside data", R"({"data":"[{\"phase\":\"emailing\"},{\"phase\":\"processing\"}]"})",
         RecordingStatusPhase::generating},
        {"plain word under status", R"({"status":"delivered"})", std::nullopt},
        {"wrapped under result after an empty status", R"({"status":[],"result":{"phase":"sent"}})",
         RecordingStatusPhase::delivered},
        {"spaces around the word", R"({"phase":"  completed\t"})", RecordingStatusPhase::generating},
        {"line break after the word", R"({"phase":"completed\n"})", std::nullopt},
        {"unknown word", R"({"phase":"queued"})", std::nullopt},
    };
    for (const auto& shape : shapes) {
        const auto status = RecordingStatusParser::parse(shape.reply);
        EXPECT_EQ(status ? std::optional(status->phase) : std::nullopt, shape.phase) << shape.name;
    }
}

// generating and completed are the same phase, so the rows tie and the first one wins whole: its
// count 2 and slow flag stay, and the 5 is not mixed in.
TEST(RecordingStatusParser, FirstOfEqualRankKeepsItsOwnFields) {
    const auto status = RecordingStatusParser::parse(
        R"([{"phase":"generating","recipient_count":2,"slow":true},{"phase":"completed","recipient_count":5}])");
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, (RecordingStatus{RecordingStatusPhase::generating, std::nullopt, 2, true}));

    // The camel-case key is accepted as well, and the time itself is kept, not just the phase it
    // implies.
    const auto delivered = RecordingStatusParser::parse(R"({"phase":"failed","deliveredAt":"2025-03-01T09:30:00Z"})");
    ASSERT_TRUE(delivered);
    EXPECT_EQ(delivered->deliveredAt, at("2025-03-01T09:30:00Z"));
}

// Counts are cut to whole numbers and not below zero: -2 gives 0 and 3.9 gives 3. Text is not
// converted, neither "3" nor "true". A recipient_count that is present but null still hides
// recipientCount, so the 4 beside it is ignored.
TEST(RecordingStatusParser, RecipientCountAndSlowFlag) {
    struct Case {
        const char* row;
        std::optional<std::int64_t> count;
        bool slow;
    };
    const std::vector<Case> cases{
        {R"({"phase":"sent","recipient_count":-2})", 0, false},
        {R"({"phase":"sent","recipient_count":3.9})", 3, false},
        {R"({"phase":"sent","recipient_count":"3"})", std::nullopt, false},
        {R"({"phase":"sent","recipient_count":null,"recipientCount":4})", std::nullopt, false},
        {R"({"phase":"sent","recipientCount":4,"slow":"true"})", 4, false},
        {R"({"phase":"sent","slow":true})", std::nullopt, true},
    };
    for (const auto& c : cases) {
        const auto status = RecordingStatusParser::parse(c.row);
        // Ends the test here if a row gives no status, since the next lines dereference it.
        ASSERT_TRUE(status) << c.row;
        EXPECT_EQ(status->recipientCount, c.count) << c.row;
        EXPECT_EQ(status->slow, c.slow) << c.row;
    }
}
