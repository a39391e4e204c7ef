/*
 * Checks the update backend that reads one JSON file holding both the update policy and the
 * release notes. Requests go through the real HTTP client to a test server, which serves queued
 * answers in order. fetchPolicy reads the file anew on each call, and the last readable one is
 * kept; fetchReleaseNotes answers from that and sends a request only when there is none. Where a
 * mandatory date matters, a manual clock supplies the time it is compared with.
 */
#include "KavrelCore/Updates/StaticJSONUpdateBackend.hpp"

#include "KavrelCore/Networking/CurlHTTPClient.hpp"
#include "KavrelCore/Support/CoreJSON.hpp"
#include "KavrelCore/Support/InMemoryKeyValueStore.hpp"
#include "KavrelCore/Updates/UpdateService.hpp"
#include "tests/support/TestBackend.hpp"

#include <gtest/gtest.h>

using namespace kavrel;
using kavrel::test::CannedResponse;
using kavrel::test::TestBackend;

namespace {

constexpr const char* policyPath = "/feed/update-policy.json";

// Covers a date with fractional seconds, one without and a null one, plus a channel member that
// has no place in the policy expected below.
const char* fullPolicy = R"({
  "minimum_supported_version": "1.1.0",
  "latest_version": "1.3.0",
  "download_url": "https://kavrey.example/download/mac",
  "mandatory_after": "2030-01-01T00:00:00.500Z",
  "channel": "stable",
  "release_notes": [
    {"version": "1.3.0", "title": "Nieuw", "body": "- a\n- b", "date": "2029-12-01T10:00:00Z"},
    {"version": "1.2.0", "title": "Ouder", "body": "- c", "date": null}
  ]
})";

class StaticJSONUpdateBackendTest : public ::testing::Test {
protected:
    // Declared before backend, which takes the server's address and the HTTP client as it is
    // built.
    TestBackend server;
    std::shared_ptr<HTTPClient> http = std::make_shared<CurlHTTPClient>();
    StaticJSONUpdateBackend backend{server.url(policyPath), http};
};

}  // namespace

TEST_F(StaticJSONUpdateBackendTest, ReadsThePolicyWithAPlainUncachedGet) {
    server.enqueue("GET", policyPath, CannedResponse::json(200, fullPolicy));
    const auto policy = backend.fetchPolicy();
    ASSERT_TRUE(policy) << toString(policy.error());
    EXPECT_EQ(*policy, (UpdatePolicy{"1.1.0", "1.3.0", "https://kavrey.example/download/mac",
                                     CoreJSON::parseDate("2030-01-01T00:00:00.500Z")}));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].rawQuery, "");
    EXPECT_FALSE(requests[0].hasBody());
    EXPECT_FALSE(requests[0].header("apikey"));
    EXPECT_FALSE(requests[0].header("Authorization"));

    // Notes come from the file just read, without another request.
    const auto notes = backend.fetchReleaseNotes();
    ASSERT_TRUE(notes);
    ASSERT_EQ(notes->size(), 2u);
    // Notes keep the file's order, and a null date reads as no date without making the file
    // unreadable.
    EXPECT_EQ((*notes)[0], (ReleaseNote{"1.3.0", CoreJSON::parseDate("2029-12-01T10:00:00Z"), "Nieuw", "- a\n- b"}));
    EXPECT_EQ((*notes)[1], (ReleaseNote{"1.2.0", std::nullopt, "Ouder", "- c"}));
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(StaticJSONUpdateBackendTest, NotesReadTheFileOnlyWhenNoneWasRead) {
    // This handler answers as often as it is asked, so the request count depends on the backend
    // alone.
    server.on("GET", policyPath, [](const auto&) {
        return CannedResponse::json(200, R"({"minimum_supported_version":"1","latest_version":"1","release_notes":null})");
    });
    const auto notes = backend.fetchReleaseNotes();
    ASSERT_TRUE(notes);
    EXPECT_TRUE(notes->empty());
    // Null notes read as an empty list, but the file still counts as read, so this second call
    // sends nothing.
    ASSERT_TRUE(backend.fetchReleaseNotes());
    EXPECT_EQ(server.requestCount(), 1u);
    ASSERT_TRUE(backend.fetchPolicy());
    ASSERT_TRUE(backend.fetchPolicy());
    // Both fetchPolicy calls read again although a file was kept: 1 + 2 = 3.
    EXPECT_EQ(server.requestCount(), 3u);
}

TEST_F(StaticJSONUpdateBackendTest, AFailedReadKeepsTheLastFile) {
    // Three answers in turn: a good file, one that lacks latest_version, and a refusal.
    server.enqueue("GET", policyPath, CannedResponse::json(200, fullPolicy));
    server.enqueue("GET", policyPath, CannedResponse::json(200, R"({"minimum_supported_version":"9.0.0"})"));
    server.enqueue("GET", policyPath, CannedResponse::text(503, "busy"));
    ASSERT_TRUE(backend.fetchPolicy());

    const auto unreadable = backend.fetchPolicy();
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().kind(), APIError::Kind::decoding);

    const auto refused = backend.fetchPolicy();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), APIError::http(503, std::nullopt, std::nullopt));

    // Neither failure replaced the first file, so its two notes are still served.
    const auto notes = backend.fetchReleaseNotes();
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->size(), 2u);
}

TEST_F(StaticJSONUpdateBackendTest, AFileIsUnreadableAsAWhole) {
    // One bad member is enough to reject the file. In turn: no minimum, a number as a version, a
    // date that doesn't parse, a malformed address, a note with no body, an array at the top, and
    // text that isn't JSON.
    const char* files[] = {
        R"({"latest_version":"1.0.0"})",
        R"({"minimum_supported_version":"1.0.0","latest_version":1})",
        R"({"minimum_supported_version":"1","latest_version":"1","mandatory_after":"morgen"})",
        R"({"minimum_supported_version":"1","latest_version":"1","download_url":"not an address"})",
        R"({"minimum_supported_version":"1","latest_version":"1","release_notes":[{"version":"1","title":"t"}]})",
        R"(["1.0.0"])",
        "<html>",
    };
    for (const char* file : files) {
        server.enqueue("GET", policyPath, CannedResponse::json(200, file));
        const auto policy = backend.fetchPolicy();
        EXPECT_FALSE(policy) << file;
    }
    // None of those files was kept, so this call has to read again, and no answer is left in the
    // queue.
    EXPECT_FALSE(backend.fetchReleaseNotes());
}

TEST_F(StaticJSONUpdateBackendTest, OnlyAnHttpsDownloadAddressIsOffered) {
    // A well-formed address with another scheme costs only its own field, unlike a malformed one,
    // which makes the whole file unreadable.
    for (const char* address : {"http://kavrey.example/Kavrey.deb", "file:///tmp/Kavrey.deb", "ftp://x.example/k"}) {
        // The address is spliced into the JSON text as it stands, so it must not contain quotes or
        // backslashes.
        server.enqueue("GET", policyPath,
                       CannedResponse::json(200, std::string(R"({"minimum_supported_version":"1","latest_version":"2","download_url":")") +
                                                     address + "\"}"));
        const auto policy = backend.fetchPolicy();
        ASSERT_TRUE(policy) << address;
        EXPECT_EQ(policy->downloadURL, std::nullopt) << address;
        EXPECT_EQ(policy->latestVersion, "2");
    }
}

// Built without the fixture, because the address itself is under test. Notes must fail along with
// the policy, since they come from the same file.
TEST(StaticJSONUpdateBackend, RefusesAPolicyAddressThatIsNotHttps) {
    auto http = std::make_shared<CurlHTTPClient>();
    for (const char* address : {"http://updates.kavrey.example/update-policy.json", "file:///etc/update-policy.json",
                                "not an address"}) {
        StaticJSONUpdateBackend backend(address, http);
        EXPECT_FALSE(backend.fetchPolicy()) << address;
        EXPECT_FALSE(backend.fetchReleaseNotes()) << address;
    }
}

TEST_F(StaticJSONUpdateBackendTest, UpdateServiceOverTheWire) {
    server.enqueue("GET", policyPath, CannedResponse::json(200, fullPolicy));
    server.enqueue("GET", policyPath, CannedResponse::text(404, "gone"));
    auto store = std::make_shared<InMemoryKeyValueStore>();
    auto clock = std::make_shared<ManualClock>(Date{} + std::chrono::seconds(1'800'000'000));  // 2027, before the mandatory date
    // Version 1.0.0 is below the minimum of 1.1.0, but the mandatory date in 2030 is still ahead
    // of the clock, so the update is available and not yet required.
    UpdateService service(std::make_shared<StaticJSONUpdateBackend>(server.url(policyPath), http), store, "1.0.0", clock);

    EXPECT_EQ(service.checkForUpdates().kind, UpdateStatus::Kind::updateAvailable);
    // The file is gone now: the last status holds, and the notes come from the file read before.
    EXPECT_EQ(service.checkForUpdates().kind, UpdateStatus::Kind::updateAvailable);
    EXPECT_EQ(service.releaseNotes().size(), 2u);
    EXPECT_TRUE(service.unseenReleaseNotes().empty());  // both notes are newer than 1.0.0
}

TEST_F(StaticJSONUpdateBackendTest, ADateBeyondTheHeldOnesCostsOnlyItsOwnField) {
    struct Case {
        const char* name;
        const char* file;
        UpdateStatus::Kind expected;
    };
    // The years 2300 and 1500 lie outside what a signed 64-bit count of nanoseconds from 1970 can
    // hold, about 1677 to 2262. The file must stay readable, and the date must still fall on the
    // right side of the clock: if it wrapped round, a far future date could pass for a past one
    // and make the update required.
    const std::vector<Case> cases{
        {"a newer version is still offered",
         R"({"minimum_supported_version":"1.0.0","latest_version":"1.3.0","mandatory_after":"2300-01-01T00:00:00Z",
             "release_notes":[{"version":"1.3.0","title":"t","body":"b","date":"2300-01-01T00:00:00Z"}]})",
         UpdateStatus::Kind::updateAvailable},
        {"a mandatory date far ahead never makes the update required",
         R"({"minimum_supported_version":"1.1.0","latest_version":"1.3.0","mandatory_after":"2300-01-01T00:00:00Z"})",
         UpdateStatus::Kind::updateAvailable},
        {"one far back always does",
         R"({"minimum_supported_version":"1.1.0","latest_version":"1.3.0","mandatory_after":"1500-01-01T00:00:00Z"})",
         UpdateStatus::Kind::updateRequired},
    };
    auto clock = std::make_shared<ManualClock>(Date{} + std::chrono::seconds(1'800'000'000));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.enqueue("GET", policyPath, CannedResponse::json(200, c.file));
        const auto policy = backend.fetchPolicy();
        ASSERT_TRUE(policy);
        EXPECT_EQ(policy->latestVersion, "1.3.0");
        // Evaluated directly, with the time passed in, so no status kept from an earlier case can
        // affect this one.
        EXPECT_EQ(UpdateService::evaluate(*policy, "1.0.0", clock->now()).kind, c.expected);
    }
    // The last file read has no release_notes member at all, which must still be an answer and not
    // an error.
    const auto notes = backend.fetchReleaseNotes();
    ASSERT_TRUE(notes);
}
