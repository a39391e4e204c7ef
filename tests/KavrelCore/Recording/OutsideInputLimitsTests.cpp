/*
 * Feeds oversized, deeply nested or out-of-range input to the parts that read files and server
 * replies, and checks that each refuses it in its own way. The JSON parser returns an error, the
 * status parser gives no status, the recovery store moves the file aside, the chunk store skips
 * the name and the recording API marks its answer unchecked. The tests lean on two shared limits,
 * one for JSON depth and size and one for the highest chunk sequence.
 */
#include "KavrelCore/Networking/CurlHTTPClient.hpp"
#include "KavrelCore/Recording/ChunkStore.hpp"
#include "KavrelCore/Recording/FileRecoveryStore.hpp"
#include "KavrelCore/Recording/FinalizeService.hpp"
#include "KavrelCore/Recording/LiveRecordingAPI.hpp"
#include "KavrelCore/Recording/LiveRecordingStatusProvider.hpp"
#include "KavrelCore/Recording/RecordingLimits.hpp"
#include "KavrelCore/Recording/RecordingStatusParser.hpp"
#include "KavrelCore/Support/CoreJSON.hpp"
#include "tests/support/StubAccessTokenProvider.hpp"
#include "tests/support/TestBackend.hpp"

#include "tests/support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using namespace kavrel;
using namespace kavrel::test;

namespace {

// Repeats the opening and closing parts depth times around inner, so nested(3, "[", "1", "]")
// gives [[[1]]]. A depth of zero gives inner alone.
std::string nested(int depth, const std::string& open, const std::string& inner, const std::string& close) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += open;
    text += inner;
    for (int i = 0; i < depth; ++i) text += close;
    return text;
}

std::string fileText(const std::filesystem::path& file) {
    std::ifstream input(file);
    return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(OutsideInputLimits, JSONDeeperOrLargerThanTheLimitIsRefusedAsMalformed) {
    struct Row {
        const char* name;
        std::string text;
        bool accepted;
    };
    // The first two rows pin the depth limit from both sides. The row with brackets inside a text
    // also holds an escaped quote: a depth count that took it for the end of the text would go on
    // to count the 500 braces after it. The last row is well-formed JSON whose two quotes bring it
    // to two bytes over the size limit.
    const std::vector<Row> rows{
        {"at the depth limit", nested(CoreJSON::maxDepth, "[", "1", "]"), true},
        {"one level deeper", nested(CoreJSON::maxDepth + 1, "[", "1", "]"), false},
        {"objects one level deeper", nested(CoreJSON::maxDepth + 1, "{\"a\":", "1", "}"), false},
        {"the reported 50,000 arrays", nested(50000, "[", "", "]"), false},
        {"an unclosed deep start", std::string(1'000'000, '['), false},
        {"brackets inside texts do not count", "[\"" + std::string(500, '[') + "\\\"" + std::string(500, '{') + "\"]", true},
        {"larger than the size limit", "\"" + std::string(CoreJSON::maxTextBytes, 'a') + "\"", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto parsed = CoreJSON::parse(row.text);
        EXPECT_EQ(parsed.has_value(), row.accepted) << (parsed ? "" : parsed.error());
    }
}

TEST(OutsideInputLimits, ADeepStatusReplyIsNoStatusAndNoCrash) {
    const std::string row = R"({"phase":"delivered"})";
    EXPECT_TRUE(RecordingStatusParser::parse(nested(10, "[", row, "]")));
    EXPECT_FALSE(RecordingStatusParser::parse(nested(50000, "[", row, "]")));
    EXPECT_FALSE(RecordingStatusParser::parse(nested(CoreJSON::maxDepth + 1, "{\"data\":", row, "}")));
    // Deep nesting hidden in texts that hold JSON of their own counts across the texts.
    std::string wrapped = nested(60, "[", row, "]");
    EXPECT_TRUE(RecordingStatusParser::parse(wrapped));
    // Each round puts the previous text, as a string, into a new one-element array. After three
    // rounds 63 arrays surround the object in total, though no single text holds more than the
    // first 60.
    for (int i = 0; i < 3; ++i) wrapped = nlohmann::json(nlohmann::json::array({wrapped})).dump();
    EXPECT_FALSE(RecordingStatusParser::parse(wrapped));
}

TEST(OutsideInputLimits, ARecoveryRecordWithAnImpossibleCountIsSetAsideNotDeleted) {
    struct Row {
        const char* name;
        std::string text;
        bool loads;
    };
    // Everything a record needs except lastSequence, and without the outer braces, so that each
    // row can add its own count and close the object.
    const std::string base =
        R"("version":1,"recordingId":"rec-1","stage":"stopped","startedAt":"2025-01-01T00:00:00Z","isPaused":false,"totalPausedMs":0)";
    // The first two rows mark the boundary: 100000 loads and 100001 does not. The third is the
    // largest signed 64-bit value, so it parses as a number and must be turned down by range.
    const std::vector<Row> rows{
        {"the largest count", "{" + base + R"(,"lastSequence":100000})", true},
        {"beyond a recording", "{" + base + R"(,"lastSequence":100001})", false},
        {"a huge count", "{" + base + R"(,"lastSequence":9223372036854775807})", false},
        {"a negative count", "{" + base + R"(,"lastSequence":-5})", false},
        {"deeply nested", nested(100000, "[", "", "]"), false},
        {"not JSON", "{\"version\":", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TemporaryFolder folder;
        auto clock = std::make_shared<ManualClock>();
        auto logger = std::make_shared<CoreLogger>(clock, 100);
        // The record is written in a block of its own, so the stream is flushed and closed before
        // load() reads the file.
        FileRecoveryStore store(folder.path(), logger);
        { std::ofstream(store.fileURL()) << row.text; }
        EXPECT_EQ(store.load().has_value(), row.loads);
        if (row.loads) continue;
        EXPECT_FALSE(std::filesystem::exists(store.fileURL()));
        // Exactly one file may be left: the old record under its new name, with its bytes
        // unchanged, so nothing the user recorded is lost by the refusal.
        std::vector<std::filesystem::path> aside;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) aside.push_back(entry.path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_TRUE(aside[0].filename().string().starts_with("active_recording.corrupt-"));
        EXPECT_EQ(fileText(aside[0]), row.text);
        ASSERT_FALSE(logger->allEntries().empty());
        EXPECT_NE(logger->allEntries().back().message.find("set aside"), std::string::npos);
        EXPECT_FALSE(store.load());  // and the next launch starts clean
    }
}

TEST(OutsideInputLimits, ChunkFileNamesAndServerListsBeyondARecordingAreNoSequences) {
    TemporaryFolder folder;
    ChunkStore store(folder.path());
    ASSERT_TRUE(store.store("rec-1", 2, std::vector<std::uint8_t>{1}));
    const auto chunks = *store.chunkDirectory("rec-1");
    // These names are above the limit, zero or negative, so sequence 2, written through the store
    // itself, is the only one listed.
    for (const char* name : {"99999999999.aac", "100001.aac", "00000.aac", "-3.aac"}) std::ofstream(chunks / name) << "x";
    EXPECT_EQ(store.storedSequences("rec-1"), (std::vector<std::int64_t>{2}));

    TestBackend backend;
    auto http = std::make_shared<CurlHTTPClient>();
    auto tokens = std::make_shared<StubAccessTokenProvider>("token");
    auto clock = std::make_shared<ManualClock>();
    auto logger = std::make_shared<CoreLogger>(clock, 100);
    const BackendConfig config{backend.baseURL(), "anon"};
    LiveRecordingAPI api(std::make_shared<SupabaseFunctionClient>(config, http, tokens, logger),
                         std::make_shared<SupabaseRestClient>(config, http, tokens), logger);
    struct Row {
        int status;
        const char* body;
        bool checked;
        bool unsupported;
    };
    // A single bad number in either list refuses the whole answer, even next to a good one such as
    // 1. Only the 404 reports the listing as unsupported; a 500 leaves both flags false, so
    // callers can tell the two apart.
    const std::vector<Row> rows{
        {200, R"({"uploaded_sequences":[1,100000],"missing":[]})", true, false},
        {200, R"({"uploaded_sequences":[1,100001],"missing":[]})", false, false},
        {200, R"({"uploaded_sequences":[1],"missing":[1e15]})", false, false},
        {200, R"({"uploaded_sequences":["9223372036854775807"],"missing":[]})", false, false},
        {404, R"({"message":"Function not found"})", false, true},
        {500, "{}", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.body);
        backend.enqueue("POST", "/functions/v1/list-recording-chunks", CannedResponse::json(row.status, row.body));
        const auto answer = api.listRecordingChunks("rec-1");
        EXPECT_EQ(answer.checked, row.checked);
        EXPECT_EQ(answer.listUnsupported, row.unsupported);
    }
    const auto entries = logger->allEntries();
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const auto& entry) {
        return entry.message == "list-recording-chunks answer refused: sequence 100001 is beyond what a recording can hold";
    }));

    // A last sequence no recording can reach never becomes a loop bound.
    FinalizeService service(std::make_shared<LiveRecordingAPI>(
                                std::make_shared<SupabaseFunctionClient>(config, http, tokens, logger),
                                std::make_shared<SupabaseRestClient>(config, http, tokens)),
                            clock, {}, logger,
                            std::make_shared<LiveRecordingStatusProvider>(
                                std::make_shared<SupabaseRestClient>(config, http, tokens)));
    // Taken after the listing calls above, so the later comparison shows whether the wait sent any
    // request of its own.
    const auto before = backend.requestCount();
    // One past the limit ends at once as missing with an empty list, rather than as success or as
    // a list of every absent sequence.
    EXPECT_EQ(service.waitForServerChunks(
                  "rec-1", RecordingLimits::maxChunkSequence + 1, [] { return FinalizeService::LocalUploadSnapshot{}; },
                  [](const auto&) {}, [](const auto&) {}),
              FinalizeService::WaitResult::missing({}));
    EXPECT_EQ(backend.requestCount(), before);
}
