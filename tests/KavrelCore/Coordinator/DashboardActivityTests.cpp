/*
 * Checks how a per-user list of submitted recordings is kept in a JSON file, trimmed, refreshed
 * from status reports and read back, and how the live provider turns backend answers into those
 * reports. The fixture gives the center a temporary folder and a clock that moves only when a test
 * advances it, so ages and sort order are exact. Tests fill the list through queue or by writing
 * the file directly, then run refresh against a scripted provider and compare the returned items.
 * The live provider is tested apart from the center, over HTTP against a test backend.
 */
#include "KavrelCore/Networking/CurlHTTPClient.hpp"
#include "KavrelCore/Recording/DashboardActivityCenter.hpp"
#include "KavrelCore/Recording/LiveRecordingStatusProvider.hpp"
#include "KavrelCore/Support/CoreJSON.hpp"
#include "tests/support/TemporaryFolder.hpp"
#include "tests/support/StubAccessTokenProvider.hpp"
#include "tests/support/TestBackend.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

using namespace kavrel;
using namespace kavrel::test;

namespace {

// A whole number of seconds, so a date stored without its fraction still compares equal to it.
const Date epoch = Date{} + std::chrono::seconds(1'740'000'000);

// Answers by recording id (meeting ids) and by meeting id (statuses); anything unscripted fails.
class ScriptedStatusProvider final : public RecordingStatusProviding {
public:
    std::map<std::string, std::string> meetings;
    std::map<std::string, RecordingStatus> statuses;
    // Runs inside fetchStatus before the status is looked up, which lets a test change the list
    // while a refresh is under way.
    std::function<void()> duringFetch;
    // Counts both kinds of request, failed ones included, so an unchanged value proves the
    // provider was not asked at all.
    int calls = 0;

    // An unscripted recording gives a network error, not an empty id, so it stands for a failed
    // lookup and not for a meeting that does not exist yet.
    std::expected<std::optional<std::string>, APIError> resolveMeetingId(const std::string& recordingId) override {
        ++calls;
        const auto it = meetings.find(recordingId);
        if (it == meetings.end()) return std::unexpected(APIError::network("down"));
        return it->second;
    }
    // Erasing an entry from statuses makes the next call fail with a 500, which is how a test
    // switches from a report to an error.
    std::expected<std::optional<RecordingStatus>, APIError> fetchStatus(const std::string& meetingId) override {
        ++calls;
        if (duringFetch) duringFetch();
        const auto it = statuses.find(meetingId);
        if (it == statuses.end()) return std::unexpected(APIError::http(500, std::nullopt, std::nullopt));
        return it->second;
    }
};

// The order of the members matters: center is built from folder and its clock reads now through
// this, so both are declared before it.
class DashboardActivityTest : public ::testing::Test {
protected:
    TemporaryFolder folder;
    Date now = epoch;
    DashboardActivityCenter center{folder.path(), [this] { return now; }};
    ScriptedStatusProvider provider;

    void advance(double seconds) { now += secondsToDuration(seconds); }

    // The id fills the first two arguments and submittedAt is passed again as the last one, so a
    // test names only what it is about.
    DashboardActivityItem item(std::string id, DashboardActivityPhase phase, Date submittedAt,
                               std::optional<Date> deliveredAt = std::nullopt) {
        return DashboardActivityItem(id, id, std::nullopt, "Meeting " + id, submittedAt, phase, deliveredAt,
                                     std::nullopt, false, submittedAt);
    }

    // Goes around queue, so a test can plant lists that queue would have trimmed or could not have
    // produced.
    void writeFile(const std::string& userId, const std::string& text) {
        std::ofstream(center.fileFor(userId)) << text;
    }

    static std::vector<std::string> ids(const std::vector<DashboardActivityItem>& items) {
        std::vector<std::string> result;
        for (const auto& item : items) result.push_back(item.id);
        return result;
    }
};

}  // namespace

TEST_F(DashboardActivityTest, RetentionKeepsThreeActiveAndTwoDeliveredNewestFirst) {
    const auto at = [](int seconds) { return epoch + std::chrono::seconds(seconds); };
    // Four active and three delivered items, one too many of each. Among the active ones a1 is the
    // oldest (10) and goes; among the delivered ones d2 goes, as its delivery at 5 is earlier than
    // 50 and 100. The rest sort by 100, 50, 40, 30, 20, so d1 comes first although it was
    // submitted at 1.
    std::vector<DashboardActivityItem> items{
        item("a1", DashboardActivityPhase::submitted, at(10)),
        item("a2", DashboardActivityPhase::transcribing, at(20)),
        item("a3", DashboardActivityPhase::generating, at(30)),
        item("a4", DashboardActivityPhase::submitted, at(40)),
        item("d1", DashboardActivityPhase::delivered, at(1), at(100)),
        item("d2", DashboardActivityPhase::delivered, at(2), at(5)),
        item("d3", DashboardActivityPhase::delivered, at(3), at(50)),
    };
    writeFile("user", nlohmann::json(items).dump());
    // A late delivery sorts before a newer submission.
    EXPECT_EQ(ids(center.items("user")), (std::vector<std::string>{"d1", "d3", "a4", "a3", "a2"}));
}

TEST_F(DashboardActivityTest, QueueAddsUpdatesAndDropsTheOldestActive) {
    EXPECT_TRUE(center.queue("", "rec", std::nullopt, "x").empty());
    EXPECT_FALSE(std::filesystem::exists(center.fileFor("")));

    // The spaces must go before the cut to 160: cutting first would leave only 157 letters.
    const std::string longName = "   " + std::string(200, 'n');
    auto list = center.queue("u/1", "rec-1", std::nullopt, longName);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, "rec-1");
    EXPECT_EQ(list[0].meetingName, std::string(160, 'n'));
    EXPECT_EQ(list[0].phase, DashboardActivityPhase::submitted);
    // An id that is not a plain one names its file by its hash.
    EXPECT_TRUE(std::filesystem::exists(center.fileFor("u/1")));
    // The slash in "u/1" would act as a path separator, so the name carries 64 characters of hash
    // instead of the id.
    EXPECT_EQ(center.fileFor("u/1").filename().string().size(), std::string("dashboard-activity-.json").size() + 64);
    EXPECT_EQ(center.fileFor("user-1").filename(), "dashboard-activity-user-1.json");

    advance(5);
    // The same recording id updates the entry in place: the submission time stays at the start
    // while the update time moves on by five seconds. The short name keeps its outer spaces,
    // unlike the overlong one above.
    list = center.queue("u/1", "rec-1", "meeting-9", "  renamed  ");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, "rec-1");  // keeps its identity after the meeting id is learnt
    EXPECT_EQ(list[0].meetingId, "meeting-9");
    EXPECT_EQ(list[0].meetingName, "  renamed  ");
    EXPECT_EQ(list[0].submittedAt, epoch);
    EXPECT_EQ(list[0].updatedAt, epoch + std::chrono::seconds(5));

    // One second apart, so the order is never a tie. With rec-4 there are four active items, and
    // rec-1, submitted first, is the one that drops out.
    for (const char* id : {"rec-2", "rec-3", "rec-4"}) {
        advance(1);
        list = center.queue("u/1", id, std::nullopt, id);
    }
    EXPECT_EQ(ids(list), (std::vector<std::string>{"rec-4", "rec-3", "rec-2"}));
    EXPECT_EQ(ids(center.items("u/1")), ids(list));

    // An empty recording id changes nothing.
    EXPECT_EQ(ids(center.queue("u/1", "", std::nullopt, "x")), ids(list));
}

TEST_F(DashboardActivityTest, OneUnreadableItemIsSkippedAndTheRestSurvives) {
    // Each variant differs from this valid item in one respect: a date with a fraction, a phase in
    // the wrong case, or a required key left out. A bare number joins them, and a bad entry stands
    // first to show that reading goes on after it.
    const auto good = nlohmann::json(item("good", DashboardActivityPhase::transcribing, epoch));
    auto fraction = good;
    fraction["id"] = "fraction";
    fraction["submittedAt"] = "2025-03-01T09:30:00.500Z";
    auto badPhase = good;
    badPhase["id"] = "bad-phase";
    badPhase["phase"] = "Delivered";
    auto missingKey = good;
    missingKey.erase("slow");
    writeFile("user", nlohmann::json::array({badPhase, good, fraction, missingKey, 42}).dump());
    EXPECT_EQ(ids(center.items("user")), (std::vector<std::string>{"good"}));

    writeFile("other", "not json");
    EXPECT_TRUE(center.items("other").empty());
}

TEST_F(DashboardActivityTest, FileUsesWholeSecondDatesAndLeavesAbsentMembersOut) {
    // Three quarters past the second: the stored date must equal the start, so the fraction is cut
    // off and not rounded up.
    now = epoch + std::chrono::milliseconds(750);
    center.queue("user", "rec", std::nullopt, "Name");
    std::ifstream file(center.fileFor("user"));
    std::stringstream text;
    text << file.rdbuf();
    const auto json = nlohmann::json::parse(text.str());
    ASSERT_TRUE(json.is_array());
    const auto& stored = json.at(0);
    EXPECT_EQ(stored.at("submittedAt"), CoreJSON::formatDate(epoch));
    EXPECT_FALSE(stored.contains("meetingId"));
    EXPECT_FALSE(stored.contains("deliveredAt"));
    EXPECT_FALSE(stored.contains("recipientCount"));
    EXPECT_EQ(stored.at("phase"), "submitted");
    EXPECT_EQ(stored.at("slow"), false);
}

TEST_F(DashboardActivityTest, RefreshMovesForwardOnlyAndMarksSlowAfterTenMinutes) {
    center.queue("user", "rec", std::nullopt, "Name");
    provider.meetings["rec"] = "m1";

    provider.statuses["m1"] = RecordingStatus{RecordingStatusPhase::generating, std::nullopt, 2, true};
    // 599 seconds here and one more below reach exactly 600, so the limit itself already counts as
    // slow. Both reports have their last member set to true, so only the age makes the difference.
    advance(599);
    auto list = center.refresh("user", provider);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].phase, DashboardActivityPhase::generating);
    EXPECT_EQ(list[0].meetingId, "m1");
    EXPECT_EQ(list[0].recipientCount, 2);
    EXPECT_FALSE(list[0].slow);  // younger than ten minutes

    // An earlier phase and no recipient count: neither may undo what the previous report brought.
    provider.statuses["m1"] = RecordingStatus{RecordingStatusPhase::transcribing, std::nullopt, std::nullopt, true};
    advance(1);
    list = center.refresh("user", provider);
    EXPECT_EQ(list[0].phase, DashboardActivityPhase::generating);
    EXPECT_EQ(list[0].recipientCount, 2);
    EXPECT_TRUE(list[0].slow);

    provider.statuses["m1"] = RecordingStatus{RecordingStatusPhase::delivered, std::nullopt, std::nullopt, false};
    advance(1);
    list = center.refresh("user", provider);
    EXPECT_EQ(list[0].phase, DashboardActivityPhase::delivered);
    EXPECT_EQ(list[0].deliveredAt, now);

    const int callsBefore = provider.calls;
    center.refresh("user", provider);
    EXPECT_EQ(provider.calls, callsBefore);  // a delivered item is not asked about again
}

TEST_F(DashboardActivityTest, ThreeFailedReportsInARowDropTheItem) {
    center.queue("user", "rec", "m1", "Name");
    const RecordingStatus failed{RecordingStatusPhase::failed, std::nullopt, std::nullopt, false};
    const RecordingStatus recording{RecordingStatusPhase::recording, std::nullopt, std::nullopt, false};

    // The count runs 1, 2, back to 0 on the recording report, 1, still 1 after the failed call,
    // then 2, where the item remains, and 3, where it goes.
    provider.statuses["m1"] = failed;
    center.refresh("user", provider);
    center.refresh("user", provider);
    provider.statuses["m1"] = recording;  // a report in between starts the count again
    center.refresh("user", provider);
    provider.statuses["m1"] = failed;
    center.refresh("user", provider);
    provider.statuses.erase("m1");  // a failing call leaves the count as it is
    center.refresh("user", provider);
    provider.statuses["m1"] = failed;
    EXPECT_EQ(center.refresh("user", provider).size(), 1u);
    EXPECT_TRUE(center.refresh("user", provider).empty());
}

TEST_F(DashboardActivityTest, AnItemDroppedDuringARefreshStaysDropped) {
    center.queue("user", "old", "m-old", "old");
    for (const char* id : {"r2", "r3"}) center.queue("user", id, std::nullopt, id);
    provider.statuses["m-old"] = RecordingStatus{RecordingStatusPhase::generating, std::nullopt, std::nullopt, false};
    bool queued = false;
    // Queues from within the provider call, on the refreshing thread, so refresh cannot hold a
    // non-recursive lock across that call. The flag keeps a further fetch from queueing again.
    provider.duringFetch = [&] {
        if (queued) return;
        queued = true;
        advance(1);
        center.queue("user", "r4", std::nullopt, "r4");  // pushes "old" out
    };
    // The refresh started with "old" in hand and got a valid status for it; writing back its own
    // copy of the list would bring the item back and lose r4.
    const auto list = center.refresh("user", provider);
    EXPECT_EQ(ids(list), (std::vector<std::string>{"r4", "r3", "r2"}));
}

TEST(LiveRecordingStatusProvider, ResolvesTheMeetingAndReadsTheProcedure) {
    TestBackend backend;
    auto rest = std::make_shared<SupabaseRestClient>(BackendConfig{backend.baseURL(), "anon"},
                                                     std::make_shared<CurlHTTPClient>(),
                                                     std::make_shared<StubAccessTokenProvider>("token"));
    LiveRecordingStatusProvider provider(rest);

    // Four answers for four calls in turn: a usable id, an id that is a number, no row, and a
    // server error. The middle two both read as no meeting yet, and only the last is an error.
    backend.enqueue("GET", "/rest/v1/meetings", CannedResponse::json(200, R"([{"id":"m-1"}])"));
    backend.enqueue("GET", "/rest/v1/meetings", CannedResponse::json(200, R"([{"id":42}])"));
    backend.enqueue("GET", "/rest/v1/meetings", CannedResponse::json(200, "[]"));
    backend.enqueue("GET", "/rest/v1/meetings", CannedResponse::json(500, "boom"));
    EXPECT_EQ(provider.resolveMeetingId("rec/1").value(), std::optional<std::string>("m-1"));
    EXPECT_EQ(provider.resolveMeetingId("rec/1").value(), std::nullopt);
    EXPECT_EQ(provider.resolveMeetingId("rec/1").value(), std::nullopt);
    EXPECT_FALSE(provider.resolveMeetingId("rec/1").has_value());

    const auto first = backend.requests("GET", "/rest/v1/meetings").at(0);
    EXPECT_EQ(first.queryValue("select"), "id");
    EXPECT_EQ(first.queryValue("recording_id"), "eq.rec/1");
    EXPECT_EQ(first.queryValue("limit"), "1");

    // The row comes wrapped in an array under "result", and the phase "emailed" must be read as
    // delivered.
    backend.enqueue("POST", "/rest/v1/rpc/get_recording_status",
                    CannedResponse::json(200, R"({"result":[{"phase":"emailed","recipient_count":3}]})"));
    const auto status = provider.fetchStatus("m-1");
    // Checks both layers, that the call succeeded and that it held a status, before the value is
    // dereferenced twice.
    ASSERT_TRUE(status && *status);
    EXPECT_EQ((*status)->phase, RecordingStatusPhase::delivered);
    EXPECT_EQ((*status)->recipientCount, 3);
    EXPECT_EQ(backend.requests("POST", "/rest/v1/rpc/get_recording_status").at(0).jsonBody(),
              nlohmann::json({{"p_meeting_id", "m-1"}}));
}

TEST_F(DashboardActivityTest, TheListIsWrittenOnlyIntoAFolderOfTheUsersAloneAndNeverReadThroughALink) {
    ::chmod(folder.path().c_str(), 0777);
    // The folder was just opened to everyone, so queueing has to narrow it to its owner as well as
    // create the file with owner-only access.
    center.queue("u1", "rec-1", std::nullopt, "Weekstart");
    struct stat info {};
    ASSERT_EQ(::stat(folder.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // lstat looks at the entry itself, where stat would follow a link and report the target's
    // mode.
    ASSERT_EQ(::lstat(center.fileFor("u1").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A list planted as a link is not read.
    const auto planted = folder.path() / "planted.json";
    // A copy of a list the center wrote itself, so the empty result below cannot come from
    // unreadable content.
    std::ofstream(planted) << std::ifstream(center.fileFor("u1")).rdbuf();
    std::filesystem::remove(center.fileFor("u1"));
    std::filesystem::create_symlink(planted, center.fileFor("u1"));
    EXPECT_TRUE(center.items("u1").empty());
}
